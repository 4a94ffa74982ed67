#include "support/crash_replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files.h"
#include "support/workdir.h"

namespace rukal::test {
namespace {

namespace fs = std::filesystem;

std::string canonical(const std::string& path) {
  std::error_code ec;
  fs::path absolute = path.empty() ? fs::current_path() : fs::absolute(path, ec);
  return fs::weakly_canonical(absolute, ec).string();
}

bool isJournal(const std::string& path) {
  auto ends = [&](const char* suffix) {
    std::string s = suffix;
    return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  return ends("-journal") || ends("-super");
}

bool isIndex(const std::string& path) {
  return path.size() >= 4 && (path.compare(path.size() - 4, 4, ".cdx") == 0 || path.compare(path.size() - 4, 4, ".CDX") == 0);
}

}  // namespace

RecordingFiles::RecordingFiles(const std::string& root) : root_(canonical(root)), previous_(setFileSystem(this)) {}

RecordingFiles::~RecordingFiles() { setFileSystem(previous_); }

bool RecordingFiles::relative(const std::string& path, std::string& out) const {
  std::string full = canonical(path);
  if (full == root_) {
    out.clear();
    return true;
  }
  if (full.size() <= root_.size() + 1 || full.compare(0, root_.size(), root_) != 0 || full[root_.size()] != '/')
    return false;
  out = full.substr(root_.size() + 1);
  return true;
}

bool RecordingFiles::relativeFd(int fd, std::string& out) const {
  auto it = paths_.find(fd);
  if (it != paths_.end()) {
    out = it->second;
    return !out.empty();
  }
  // A file opened before the recorder came: its path from the system's own table.
  char buffer[4096];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer);
  return n > 0 && relative(std::string(buffer, static_cast<size_t>(n)), out);
}

int RecordingFiles::open(const std::string& path, int flags, int mode) {
  struct stat st {};
  bool existed = ::stat(path.c_str(), &st) == 0;
  int fd = FileSystem::open(path, flags, mode);
  if (fd < 0) return fd;
  std::string rel;
  char buffer[4096];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer);
  bool inside = n > 0 && relative(std::string(buffer, static_cast<size_t>(n)), rel);
  paths_[fd] = inside ? rel : "";
  if (inside && (flags & O_CREAT) && !existed) calls_.push_back({FileCall::Create, rel});
  else if (inside && (flags & O_TRUNC) && existed) calls_.push_back({FileCall::Truncate, rel, "", 0});
  return fd;
}

void RecordingFiles::close(int fd) {
  paths_.erase(fd);
  FileSystem::close(fd);
}

ssize_t RecordingFiles::pwrite(int fd, const void* buffer, size_t n, uint64_t offset) {
  ssize_t put = FileSystem::pwrite(fd, buffer, n, offset);
  std::string rel;
  if (put > 0 && relativeFd(fd, rel)) {
    calls_.push_back({FileCall::Write, rel, "", offset, std::string(static_cast<const char*>(buffer), put)});
  }
  return put;
}

int RecordingFiles::ftruncate(int fd, uint64_t length) {
  int result = FileSystem::ftruncate(fd, length);
  std::string rel;
  if (result == 0 && relativeFd(fd, rel)) calls_.push_back({FileCall::Truncate, rel, "", length});
  return result;
}

int RecordingFiles::fdatasync(int fd) {
  int result = FileSystem::fdatasync(fd);
  std::string rel;
  if (result == 0 && relativeFd(fd, rel)) calls_.push_back({FileCall::Sync, rel});
  return result;
}

int RecordingFiles::unlink(const std::string& path) {
  std::string rel;
  bool inside = relative(path, rel);
  int result = FileSystem::unlink(path);
  if (result == 0 && inside) calls_.push_back({FileCall::Unlink, rel});
  return result;
}

int RecordingFiles::rename(const std::string& from, const std::string& to) {
  std::string a, b;
  bool inside = relative(from, a) && relative(to, b);
  int result = FileSystem::rename(from, to);
  if (result == 0 && inside) calls_.push_back({FileCall::Rename, a, b});
  return result;
}

int RecordingFiles::syncFolder(const std::string& folder) {
  std::string rel;
  bool inside = relative(folder.empty() ? "." : folder, rel);
  int result = FileSystem::syncFolder(folder);
  if (result == 0 && inside) calls_.push_back({FileCall::SyncFolder, rel});
  return result;
}

const char* modelName(CrashModel model) {
  switch (model) {
    case CrashModel::ProcessCrash: return "process crash";
    case CrashModel::SyncedOnly: return "power cut, only what was synced";
    case CrashModel::LostJournal: return "power cut, unsynced journal data lost";
    case CrashModel::LostEntries: return "power cut, unsynced folder entries lost";
    case CrashModel::LostAppends: return "power cut, unsynced appends lost";
    case CrashModel::LostIndexPages: return "power cut, unsynced index pages lost";
  }
  return "";
}

Files snapshot(const std::string& root) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string rel = fs::relative(entry.path(), root).string();
    if (rel == "error.log") continue;
    files[rel] = readFile(entry.path().string());
  }
  return files;
}

Files crashState(const Files& before, const std::vector<FileCall>& calls, size_t count, CrashModel model) {
  // The files as inodes, each with what it holds and what a sync made durable, under
  // names as the folders hold them and as their last sync made them durable.
  struct Inode {
    std::string data, synced;
  };
  std::vector<Inode> inodes;
  std::map<std::string, size_t> names, syncedNames;
  for (const auto& [path, bytes] : before) {
    names[path] = syncedNames[path] = inodes.size();
    inodes.push_back({bytes, bytes});
  }
  for (size_t k = 0; k < count && k < calls.size(); ++k) {
    const FileCall& c = calls[k];
    auto named = names.find(c.path);
    switch (c.kind) {
      case FileCall::Create:
        if (named == names.end()) {
          names[c.path] = inodes.size();
          inodes.push_back({});
        }
        break;
      case FileCall::Write:
        if (named != names.end()) {
          std::string& data = inodes[named->second].data;
          if (data.size() < c.offset + c.bytes.size()) data.resize(c.offset + c.bytes.size(), '\0');
          data.replace(c.offset, c.bytes.size(), c.bytes);
        }
        break;
      case FileCall::Truncate:
        if (named != names.end()) inodes[named->second].data.resize(c.offset, '\0');
        break;
      case FileCall::Sync:
        if (named != names.end()) inodes[named->second].synced = inodes[named->second].data;
        break;
      case FileCall::Unlink:
        if (named != names.end()) names.erase(named);
        break;
      case FileCall::Rename:
        if (named != names.end()) {
          size_t inode = named->second;
          names.erase(named);
          names[c.to] = inode;
        }
        break;
      case FileCall::SyncFolder: {
        auto inFolder = [&](const std::string& path) { return folderName(path) == c.path; };
        for (auto it = syncedNames.begin(); it != syncedNames.end();) it = inFolder(it->first) ? syncedNames.erase(it) : ++it;
        for (const auto& [path, inode] : names)
          if (inFolder(path)) syncedNames[path] = inode;
        break;
      }
    }
  }
  Files out;
  const auto& entries = model == CrashModel::SyncedOnly || model == CrashModel::LostEntries ? syncedNames : names;
  for (const auto& [path, id] : entries) {
    const Inode& inode = inodes[id];
    switch (model) {
      case CrashModel::ProcessCrash:
      case CrashModel::LostEntries: out[path] = inode.data; break;
      case CrashModel::SyncedOnly: out[path] = inode.synced; break;
      case CrashModel::LostJournal: out[path] = isJournal(path) ? inode.synced : inode.data; break;
      case CrashModel::LostIndexPages: out[path] = isIndex(path) ? inode.synced : inode.data; break;
      case CrashModel::LostAppends:
        out[path] = inode.data.size() > inode.synced.size() ? inode.data.substr(0, inode.synced.size()) : inode.data;
        break;
    }
  }
  return out;
}

void placeFiles(const std::string& root, const Files& files, Files& current) {
  for (auto it = current.begin(); it != current.end();) {
    if (!files.count(it->first)) {
      fs::remove(fs::path(root) / it->first);
      it = current.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [path, bytes] : files) {
    auto it = current.find(path);
    if (it != current.end() && it->second == bytes) continue;
    fs::create_directories((fs::path(root) / path).parent_path());
    writeFile((fs::path(root) / path).string(), bytes);
    current[path] = bytes;
  }
}

}  // namespace rukal::test
