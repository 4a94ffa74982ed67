#include "support/holder.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace rukal::test {

HeldFile::HeldFile(const std::string& path, ShareMode mode, std::vector<uint64_t> locks) {
  int ready[2], release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // The files this process has open (and the locks their descriptions carry) are
    // not the other program's: only the two pipes stay open in the child.
    if (DIR* fds = ::opendir("/proc/self/fd")) {
      std::vector<int> open;
      while (struct dirent* entry = ::readdir(fds)) {
        int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != ready[1] && fd != release[0] && fd != ::dirfd(fds)) {
          open.push_back(fd);
        }
      }
      ::closedir(fds);
      for (int fd : open) ::close(fd);
    }
    int dos = 0;
    auto file = SharedFile::open(path, mode, dos);
    char answer = file ? 'y' : 'n';
    for (uint64_t offset : locks) {
      if (file && !file->tryLock(SharedFile::kLockRegion + offset, 1)) answer = 'n';
    }
    if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
    char c;
    while (::read(release[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char answer = 'n';
  if (pid_ > 0 && ::read(ready[0], &answer, 1) == 1) ok_ = answer == 'y';
  ::close(ready[0]);
}

HeldFile::~HeldFile() {
  if (release_ >= 0) ::close(release_);
  if (pid_ > 0) {
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

}  // namespace rukal::test
