#include "support/holder.h"

#include <sys/wait.h>
#include <unistd.h>

namespace rukal::test {

HeldFile::HeldFile(const std::string& path, ShareMode mode, std::vector<uint64_t> locks) {
  int ready[2], release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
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
