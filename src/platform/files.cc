#include "platform/files.h"

#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <strings.h>

namespace rukal {
namespace {

// The byte that carries the share lock of an open.
constexpr uint64_t kShareLockOffset = SharedFile::kLockRegion - 1;

bool setLock(int fd, short type, uint64_t offset, uint64_t length) {
  return fileSystem().lock(fd, type, offset, length);
}

bool folderExists(const std::string& path) {
  std::string folder = folderName(path);
  if (folder.empty()) return true;
  struct stat st {};
  return fileSystem().stat(folder, st) == 0 && S_ISDIR(st.st_mode);
}

int openFile(const std::string& path, int flags) { return fileSystem().open(path, flags, 0644); }

}  // namespace

int dosErrorFromErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT: return folderExists(path) ? kDosFileNotFound : kDosPathNotFound;
    case ENOTDIR: return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kDosAccessDenied;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY: return kDosSharingViolation;
    default: return kDosGeneralFailure;
  }
}

int dosWriteError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDosDiskFull;
    default: return kDosWriteFault;
  }
}

int writeFully(int fd, const void* data, size_t n, uint64_t offset) {
  size_t done = 0;
  const char* in = static_cast<const char*>(data);
  while (done < n) {
    ssize_t put = fileSystem().pwrite(fd, in + done, n - done, offset + done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    done += static_cast<size_t>(put);
  }
  return 0;
}

long long readFully(int fd, void* buffer, size_t n, uint64_t offset) {
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t got = fileSystem().pread(fd, out + done, n - done, offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long long>(done);
}

SharedFile::~SharedFile() {
  if (!target_.empty()) fileSystem().unlink(path_);  // created, never put in place
  if (fd_ >= 0) fileSystem().close(fd_);  // closing the description releases its locks
  if (held_ >= 0) fileSystem().close(held_);
}

std::unique_ptr<SharedFile> SharedFile::open(const std::string& path, ShareMode mode, int& dosError) {
  dosError = kDosOk;
  std::string resolved = resolveFile(path);
  int fd = openFile(resolved, O_RDWR);
  if (fd < 0) {
    dosError = dosErrorFromErrno(errno, resolved);
    return nullptr;
  }
  // A folder or a device is no table (access denied, as the system says of a
  // folder); a file whose kind the system cannot tell is a failure of its own.
  struct stat st {};
  bool known = fileSystem().fstat(fd, st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    fileSystem().close(fd);
    dosError = known ? kDosAccessDenied : kDosGeneralFailure;
    return nullptr;
  }
  short type = mode == ShareMode::Exclusive ? F_WRLCK : F_RDLCK;
  if (!setLock(fd, type, kShareLockOffset, 1)) {
    fileSystem().close(fd);
    dosError = kDosSharingViolation;
    return nullptr;
  }
  return std::unique_ptr<SharedFile>(new SharedFile(fd, resolved, mode));
}

std::unique_ptr<SharedFile> SharedFile::create(const std::string& path, int& dosError) {
  dosError = kDosOk;
  std::string resolved = resolveFile(path);
  // An existing file is held exclusive until the new one takes its place: one in use
  // elsewhere is refused, and one that is not is left as it was should the new one
  // fail to be written.
  int held = -1;
  struct stat st {};
  if (fileSystem().stat(resolved, st) == 0) {
    held = openFile(resolved, O_RDWR);
    if (held < 0) {
      dosError = dosErrorFromErrno(errno, resolved);
      return nullptr;
    }
    if (!setLock(held, F_WRLCK, kShareLockOffset, 1)) {
      fileSystem().close(held);
      dosError = kDosSharingViolation;
      return nullptr;
    }
  }
  std::string fresh = resolved + "-new";
  int fd = openFile(fresh, O_RDWR | O_CREAT | O_TRUNC);
  if (fd < 0 || !setLock(fd, F_WRLCK, kShareLockOffset, 1)) {
    dosError = fd < 0 ? dosErrorFromErrno(errno, fresh) : kDosSharingViolation;
    if (fd >= 0) fileSystem().close(fd);
    if (held >= 0) fileSystem().close(held);
    return nullptr;
  }
  auto file = std::unique_ptr<SharedFile>(new SharedFile(fd, fresh, ShareMode::Exclusive));
  file->target_ = resolved;
  file->held_ = held;
  return file;
}

bool SharedFile::install() {
  if (target_.empty()) return true;
  // The new bytes reach the disk before the name points at them, and the name itself
  // is made durable after: a power cut leaves the old file or the whole new one.
  if (fileSystem().fdatasync(fd_) != 0 || fileSystem().rename(path_, target_) != 0 ||
      fileSystem().syncFolder(folderName(target_)) != 0) {
    lastError_ = dosWriteError(errno);
    return false;
  }
  path_ = target_;
  target_.clear();
  if (held_ >= 0) fileSystem().close(held_);
  held_ = -1;
  return true;
}

bool SharedFile::readAt(uint64_t offset, void* buffer, size_t n) const {
  size_t got = 0;
  return readSome(offset, buffer, n, got) && got == n;
}

bool SharedFile::readSome(uint64_t offset, void* buffer, size_t n, size_t& got) const {
  long long read = readFully(fd_, buffer, n, offset);
  if (read < 0) {
    lastError_ = kDosReadFault;
    got = 0;
    return false;
  }
  got = static_cast<size_t>(read);
  return true;
}

bool SharedFile::writeAt(uint64_t offset, const void* buffer, size_t n) {
  int error = writeFully(fd_, buffer, n, offset);
  if (error == 0) return true;
  lastError_ = dosWriteError(error);
  return false;
}

bool SharedFile::size(uint64_t& bytes) const {
  struct stat st {};
  if (fileSystem().fstat(fd_, st) != 0) {
    lastError_ = kDosReadFault;
    return false;
  }
  bytes = static_cast<uint64_t>(st.st_size);
  return true;
}

bool SharedFile::truncate(uint64_t length) {
  if (fileSystem().ftruncate(fd_, length) == 0) return true;
  lastError_ = dosWriteError(errno);
  return false;
}

bool SharedFile::sync() {
  if (fileSystem().fdatasync(fd_) == 0) return true;
  lastError_ = dosWriteError(errno);
  return false;
}

bool SharedFile::tryLock(uint64_t offset, uint64_t length) { return setLock(fd_, F_WRLCK, offset, length); }

void SharedFile::unlock(uint64_t offset, uint64_t length) { setLock(fd_, F_UNLCK, offset, length); }

std::string resolveFile(const std::string& path) {
  struct stat st {};
  // Anything but "no such file" is answered by whoever opens the path.
  if (fileSystem().stat(path, st) == 0 || errno != ENOENT) return path;
  std::string folder = folderName(path);
  std::string name = baseName(path);
  if (name.empty()) return path;
  std::vector<std::string> names;
  if (fileSystem().listFolder(folder, names) != 0) return path;
  std::string match;
  int matches = 0;
  for (const std::string& entry : names) {
    if (::strcasecmp(entry.c_str(), name.c_str()) == 0) {
      match = entry;
      ++matches;
    }
  }
  if (matches != 1) return path;
  return folder.empty() ? match : folder + "/" + match;
}

std::string folderFromText(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folderFromText(folder) + "/" + name;
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool hasExtension(const std::string& path) { return baseName(path).find('.') != std::string::npos; }

std::string currentFolder() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

bool fileExists(const std::string& path) { return pathState(resolveFile(path)) == PathState::File; }

PathState pathState(const std::string& path, int* error) {
  struct stat st {};
  if (fileSystem().stat(path, st) == 0) return S_ISREG(st.st_mode) ? PathState::File : PathState::Other;
  if (errno == ENOENT || errno == ENOTDIR) return PathState::Missing;
  if (error) *error = errno;
  return PathState::Unknown;
}

}  // namespace rukal
