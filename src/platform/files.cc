#include "platform/files.h"

#include "platform/file_system.h"

#include <dirent.h>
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
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

SharedFile::~SharedFile() {
  if (fd_ >= 0) fileSystem().close(fd_);  // closing the description releases its locks
}

std::unique_ptr<SharedFile> SharedFile::open(const std::string& path, ShareMode mode, int& dosError) {
  dosError = kDosOk;
  std::string resolved = resolveFile(path);
  int fd = openFile(resolved, O_RDWR);
  if (fd < 0) {
    dosError = dosErrorFromErrno(errno, resolved);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    fileSystem().close(fd);
    dosError = kDosAccessDenied;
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
  int fd = openFile(resolved, O_RDWR | O_CREAT);
  if (fd < 0) {
    dosError = dosErrorFromErrno(errno, resolved);
    return nullptr;
  }
  if (!setLock(fd, F_WRLCK, kShareLockOffset, 1)) {
    fileSystem().close(fd);
    dosError = kDosSharingViolation;
    return nullptr;
  }
  if (fileSystem().ftruncate(fd, 0) != 0) {
    dosError = dosErrorFromErrno(errno, resolved);
    fileSystem().close(fd);
    return nullptr;
  }
  return std::unique_ptr<SharedFile>(new SharedFile(fd, resolved, ShareMode::Exclusive));
}

bool SharedFile::readAt(uint64_t offset, void* buffer, size_t n) const {
  return readSome(offset, buffer, n) == n;
}

size_t SharedFile::readSome(uint64_t offset, void* buffer, size_t n) const {
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t got = fileSystem().pread(fd_, out + done, n - done, offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool SharedFile::writeAt(uint64_t offset, const void* buffer, size_t n) {
  size_t done = 0;
  const char* in = static_cast<const char*>(buffer);
  while (done < n) {
    ssize_t put = fileSystem().pwrite(fd_, in + done, n - done, offset + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      lastError_ = dosWriteError(put < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

uint64_t SharedFile::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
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
  if (::stat(path.c_str(), &st) == 0) return path;
  std::string folder = folderName(path);
  std::string name = baseName(path);
  if (name.empty()) return path;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return path;
  std::string match;
  int matches = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      match = entry->d_name;
      ++matches;
    }
  }
  ::closedir(dir);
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

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(resolveFile(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace rukal
