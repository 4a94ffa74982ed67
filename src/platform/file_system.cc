#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace rukal {
namespace {

FileSystem posixFiles;
FileSystem* current = &posixFiles;

}  // namespace

int FileSystem::open(const std::string& path, int flags, int mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void FileSystem::close(int fd) { ::close(fd); }

ssize_t FileSystem::pread(int fd, void* buffer, size_t n, uint64_t offset) {
  return ::pread(fd, buffer, n, static_cast<off_t>(offset));
}

ssize_t FileSystem::pwrite(int fd, const void* buffer, size_t n, uint64_t offset) {
  return ::pwrite(fd, buffer, n, static_cast<off_t>(offset));
}

int FileSystem::ftruncate(int fd, uint64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)); }

int FileSystem::fdatasync(int fd) { return ::fdatasync(fd); }

bool FileSystem::lock(int fd, short type, uint64_t offset, uint64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;
  while (fcntl(fd, F_OFD_SETLK, &lock) == -1) {
    if (errno != EINTR) return false;
  }
  return true;
}

int FileSystem::unlink(const std::string& path) { return ::unlink(path.c_str()); }

int FileSystem::rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }

int FileSystem::syncFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int result = ::fsync(fd);
  ::close(fd);
  return result;
}

int FileSystem::fstat(int fd, struct stat& st) { return ::fstat(fd, &st); }

int FileSystem::stat(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st); }

int FileSystem::listFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return -1;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

FileSystem& fileSystem() { return *current; }

FileSystem* setFileSystem(FileSystem* files) {
  FileSystem* old = current == &posixFiles ? nullptr : current;
  current = files ? files : &posixFiles;
  return old;
}

}  // namespace rukal
