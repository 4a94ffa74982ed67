// A file system that fails on purpose: installed for the life of the object, it passes
// every call to the real one and counts the write points (writes, truncations, renames
// and syncs) and the reads; at the chosen one it fails as a full disk, an I/O error or
// a failed sync would, or writes only part and lets the caller go on.
#pragma once

#include <map>
#include <string>

#include "platform/file_system.h"

namespace rukal::test {

enum class Fault {
  None,
  DiskFull,    // the write (or truncation) fails with ENOSPC
  IoError,     // the write fails with EIO
  ShortWrite,  // the write puts half its bytes and answers so; the rest must follow
  FailedSync,  // the sync fails with EIO (counted among the syncs only)
  ReadError,   // the read fails with EIO (counted among the reads only)
  StatError,   // stat or fstat fails with EIO (counted among the stats only)
  Kill,        // the process is killed (SIGKILL) at the write point, before the write
};

class FaultyFiles : public FileSystem {
 public:
  // Fails at the `at`-th write point of the fault's kind (1-based; 0: never). With
  // `sticky` every later point of that kind fails too, as a disk that stays full.
  explicit FaultyFiles(Fault fault = Fault::None, int at = 0, bool sticky = false);
  ~FaultyFiles() override;
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;

  // Counts and fails only the write points of files whose name ends with `name`.
  void only(const std::string& name) { only_ = name; }

  int open(const std::string& path, int flags, int mode) override;
  void close(int fd) override;
  ssize_t pread(int fd, void* buffer, size_t n, uint64_t offset) override;
  ssize_t pwrite(int fd, const void* buffer, size_t n, uint64_t offset) override;
  int ftruncate(int fd, uint64_t length) override;
  int fdatasync(int fd) override;
  int syncFolder(const std::string& folder) override;
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int fstat(int fd, struct stat& st) override;
  int stat(const std::string& path, struct stat& st) override;

  // Write points seen so far: writes and truncations, and syncs.
  int writes() const { return writes_; }
  int syncs() const { return syncs_; }
  // Whether the fault has struck.
  bool struck() const { return struck_; }
  // Lets every later call through.
  void heal() { fault_ = Fault::None; }

 private:
  bool strikes(int count);
  bool watched(int fd) const;
  bool watchedPath(const std::string& path) const;
  // A write point: true when the fault strikes it as a failure (a kill never returns).
  bool writePoint(bool canFail);
  Fault fault_;
  std::string only_;
  std::map<int, std::string> paths_;
  int at_;
  bool sticky_;
  int writes_ = 0;
  int syncs_ = 0;
  int reads_ = 0;
  int stats_ = 0;
  bool struck_ = false;
  FileSystem* previous_;
};

}  // namespace rukal::test
