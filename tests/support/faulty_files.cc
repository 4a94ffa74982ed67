#include "support/faulty_files.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace rukal::test {

FaultyFiles::FaultyFiles(Fault fault, int at, bool sticky)
    : fault_(fault), at_(at), sticky_(sticky), previous_(setFileSystem(this)) {}

FaultyFiles::~FaultyFiles() { setFileSystem(previous_); }

int FaultyFiles::open(const std::string& path, int flags, int mode) {
  int fd = FileSystem::open(path, flags, mode);
  if (fd >= 0) paths_[fd] = path;
  return fd;
}

void FaultyFiles::close(int fd) {
  paths_.erase(fd);
  FileSystem::close(fd);
}

bool FaultyFiles::watched(int fd) const {
  if (only_.empty()) return true;
  // Files opened before the object came are found through the system's own table.
  std::string path;
  auto it = paths_.find(fd);
  if (it != paths_.end()) {
    path = it->second;
  } else {
    char buffer[4096];
    ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer);
    if (n > 0) path.assign(buffer, static_cast<size_t>(n));
  }
  return path.size() >= only_.size() && path.compare(path.size() - only_.size(), only_.size(), only_) == 0;
}

bool FaultyFiles::watchedPath(const std::string& path) const {
  return only_.empty() ||
         (path.size() >= only_.size() && path.compare(path.size() - only_.size(), only_.size(), only_) == 0);
}

bool FaultyFiles::writePoint(bool canFail) {
  ++writes_;
  if (fault_ == Fault::Kill && strikes(writes_)) ::kill(::getpid(), SIGKILL);
  bool failing = fault_ == Fault::DiskFull || fault_ == Fault::IoError || (canFail && fault_ == Fault::ShortWrite);
  return failing && strikes(writes_);
}

bool FaultyFiles::strikes(int count) {
  if (fault_ == Fault::None || at_ == 0) return false;
  if (count == at_ || (sticky_ && count > at_)) {
    struck_ = true;
    return true;
  }
  return false;
}

ssize_t FaultyFiles::pread(int fd, void* buffer, size_t n, uint64_t offset) {
  if (!watched(fd)) return FileSystem::pread(fd, buffer, n, offset);
  if (fault_ == Fault::ReadError && strikes(++reads_)) {
    errno = EIO;
    return -1;
  }
  return FileSystem::pread(fd, buffer, n, offset);
}

ssize_t FaultyFiles::pwrite(int fd, const void* buffer, size_t n, uint64_t offset) {
  if (!watched(fd)) return FileSystem::pwrite(fd, buffer, n, offset);
  if (writePoint(true)) {
    if (fault_ == Fault::ShortWrite && n > 1) return FileSystem::pwrite(fd, buffer, n / 2, offset);
    if (fault_ != Fault::ShortWrite) {
      errno = fault_ == Fault::DiskFull ? ENOSPC : EIO;
      return -1;
    }
  }
  return FileSystem::pwrite(fd, buffer, n, offset);
}

int FaultyFiles::ftruncate(int fd, uint64_t length) {
  if (!watched(fd)) return FileSystem::ftruncate(fd, length);
  if (writePoint(false)) {
    errno = fault_ == Fault::DiskFull ? ENOSPC : EIO;
    return -1;
  }
  return FileSystem::ftruncate(fd, length);
}

int FaultyFiles::rename(const std::string& from, const std::string& to) {
  if (writePoint(false)) {
    errno = fault_ == Fault::DiskFull ? ENOSPC : EIO;
    return -1;
  }
  return FileSystem::rename(from, to);
}

int FaultyFiles::unlink(const std::string& path) {
  if (watchedPath(path) && fault_ == Fault::Kill && strikes(++writes_)) ::kill(::getpid(), SIGKILL);
  return FileSystem::unlink(path);
}

int FaultyFiles::fstat(int fd, struct stat& st) {
  if (watched(fd) && fault_ == Fault::StatError && strikes(++stats_)) {
    errno = EIO;
    return -1;
  }
  return FileSystem::fstat(fd, st);
}

int FaultyFiles::stat(const std::string& path, struct stat& st) {
  if (watchedPath(path) && fault_ == Fault::StatError && strikes(++stats_)) {
    errno = EIO;
    return -1;
  }
  return FileSystem::stat(path, st);
}

int FaultyFiles::fdatasync(int fd) {
  if (!watched(fd)) return FileSystem::fdatasync(fd);
  ++syncs_;
  if (fault_ == Fault::FailedSync && strikes(syncs_)) {
    errno = EIO;
    return -1;
  }
  return FileSystem::fdatasync(fd);
}

int FaultyFiles::syncFolder(const std::string& folder) {
  ++syncs_;
  if (fault_ == Fault::FailedSync && strikes(syncs_)) {
    errno = EIO;
    return -1;
  }
  return FileSystem::syncFolder(folder);
}

}  // namespace rukal::test
