// Files as the table layer needs them: opened with a share mode that other processes
// and other opens in this one respect, DOS error codes for the user's messages, and
// the resolution of names copied from case-insensitive file systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rukal {

enum class ShareMode { Exclusive, Shared };

// DOS error codes, as the program's messages show them.
enum DosError : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosAccessDenied = 5,
  kDosWriteFault = 29,
  kDosReadFault = 30,
  kDosGeneralFailure = 31,
  kDosSharingViolation = 32,
  kDosDiskFull = 112,
};

// The DOS code for an errno value of a failed open or create of `path`.
int dosErrorFromErrno(int error, const std::string& path);

// The DOS code for an errno value of a failed write, truncation or sync: a full disk
// (or a file grown past what the system allows) is 112, anything else a write fault.
int dosWriteError(int error);

// The one whole-write loop of the layer's files: all n bytes at offset through the
// file port, a short write going on with the rest. 0, or the errno of the failure
// (ENOSPC for a write that moves nothing).
int writeFully(int fd, const void* data, size_t n, uint64_t offset);
// The one whole-read loop: up to n bytes at offset, fewer only at the end of the file.
// The bytes read, or -1 with errno set when the system failed the read.
long long readFully(int fd, void* buffer, size_t n, uint64_t offset);

// A file held open for reading and writing with the lock of its share mode: an
// exclusive open holds a write lock, a shared open a read lock, on a byte range that no
// data uses. The locks belong to the open file description (F_OFD_SETLK), so a second
// open inside this process conflicts like one in another process. Every system call
// goes through the FileSystem port (platform/file_system.h).
class SharedFile {
 public:
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Opens an existing file; null with the DOS code in `dosError` when refused.
  static std::unique_ptr<SharedFile> open(const std::string& path, ShareMode mode, int& dosError);

  // Creates a new, empty file, exclusive, to take the place of `path` once it is
  // written: it is made beside it under a passing name ("-new" added), and install()
  // puts it in place. Until then a file of that name stays as it was, held exclusive,
  // so that one in use elsewhere is refused (code 32). A created file that is never
  // installed goes with the object.
  static std::unique_ptr<SharedFile> create(const std::string& path, int& dosError);
  // Puts a created file in place of the one it replaces: its bytes made durable, the
  // atomic rename, and the rename made durable in the folder (write, sync, rename,
  // sync the folder); false, with lastError(), when the system refused. Nothing to do
  // for an opened file.
  bool install();
  // The path a created file will take once installed (its own path otherwise).
  const std::string& target() const { return target_.empty() ? path_ : target_; }

  const std::string& path() const { return path_; }
  ShareMode mode() const { return mode_; }
  int fd() const { return fd_; }

  // Reads exactly n bytes at offset; false on a short read or an error.
  bool readAt(uint64_t offset, void* buffer, size_t n) const;
  // Reads up to n bytes at offset into `got` (fewer only at the end of the file); false
  // when the system failed the read, which is never taken for the file's end.
  bool readSome(uint64_t offset, void* buffer, size_t n, size_t& got) const;
  // Writes all n bytes at offset (a short write goes on with the rest); false on an
  // error, whose DOS code lastError() then gives.
  bool writeAt(uint64_t offset, const void* buffer, size_t n);
  // The file's current size in bytes; false (a read fault) when the system cannot tell.
  bool size(uint64_t& bytes) const;
  bool truncate(uint64_t length);
  // Makes the file's data durable (fdatasync).
  bool sync();
  // The DOS code of the last failed read, write, truncation or sync.
  int lastError() const { return lastError_; }

  // Record and append locks of shared tables: a write lock on a byte range of the
  // reserved region, taken without waiting. Answers whether it is held.
  bool tryLock(uint64_t offset, uint64_t length);
  void unlock(uint64_t offset, uint64_t length);

  // The start of the reserved region where lock bytes lie.
  static constexpr uint64_t kLockRegion = 0x4000000000000000ULL;

 private:
  SharedFile(int fd, std::string path, ShareMode mode) : fd_(fd), path_(std::move(path)), mode_(mode) {}
  int fd_;
  std::string path_;
  ShareMode mode_;
  mutable int lastError_ = 0;
  std::string target_;  // a created file's final path until it is installed
  int held_ = -1;       // the file it replaces, held exclusive until then
};

// The path of an existing file: the exact name when it exists, else the unique
// case-insensitive match of the last component in its folder, else `path` unchanged.
std::string resolveFile(const std::string& path);

// A folder text as the company list holds it, with "\" taken as a separator.
std::string folderFromText(const std::string& text);

// folder + "/" + name: one separator before the name, whatever the folder ends with
// (a folder ending in a separator gives two; an empty folder gives "/name").
std::string joinPath(const std::string& folder, const std::string& name);

// The last component of a path.
std::string baseName(const std::string& path);

// The folder part of a path ("" when it has none).
std::string folderName(const std::string& path);

// True when the path's last component has an extension ("kvq_pc.dbf", not "compraAPP").
bool hasExtension(const std::string& path);

// The absolute current working folder.
std::string currentFolder();

// True when a regular file exists at the path (exactly or case-insensitively). A path
// the system cannot answer for counts as missing: where that matters, ask pathState.
bool fileExists(const std::string& path);

// What lies at a path (taken exactly, through the file port): a regular file, nothing,
// something else, or an error the system gave (its errno in `error`), never taken
// for nothing.
enum class PathState { File, Missing, Other, Unknown };
PathState pathState(const std::string& path, int* error = nullptr);

}  // namespace rukal
