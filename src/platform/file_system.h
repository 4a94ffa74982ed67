// The system calls under the table layer's files, behind one port as LevelDB's Env
// keeps them: every call the layer makes on a file or folder passes here. The POSIX
// implementation serves the program; tests install doubles that fail the k-th write,
// write short, fail a sync or a read, or record every call to replay it as a crash or
// a power cut would have left the files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rukal {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // ::open; the descriptor, or -1 with errno set.
  virtual int open(const std::string& path, int flags, int mode);
  virtual void close(int fd);
  // ::pread and ::pwrite: the bytes moved, or -1 with errno set.
  virtual ssize_t pread(int fd, void* buffer, size_t n, uint64_t offset);
  virtual ssize_t pwrite(int fd, const void* buffer, size_t n, uint64_t offset);
  // 0, or -1 with errno set.
  virtual int ftruncate(int fd, uint64_t length);
  virtual int fdatasync(int fd);
  // An open-file-description lock of `type` (F_RDLCK, F_WRLCK, F_UNLCK) on a byte
  // range, taken without waiting; false when refused.
  virtual bool lock(int fd, short type, uint64_t offset, uint64_t length);
  // ::unlink and ::rename; 0, or -1 with errno set.
  virtual int unlink(const std::string& path);
  virtual int rename(const std::string& from, const std::string& to);
  // Makes a folder's entries durable (a file created or removed in it); 0 or -1.
  virtual int syncFolder(const std::string& folder);
  // ::fstat and ::stat; 0, or -1 with errno set.
  virtual int fstat(int fd, struct stat& st);
  virtual int stat(const std::string& path, struct stat& st);
  // The names of a folder's entries ("." and ".." left out); 0, or -1 with errno set.
  virtual int listFolder(const std::string& folder, std::vector<std::string>& names);
};

// The file system in force.
FileSystem& fileSystem();

// Installs a file system for the table layer's files; null restores the POSIX one.
// Answers the one it replaces (null for the POSIX one).
FileSystem* setFileSystem(FileSystem* files);

}  // namespace rukal
