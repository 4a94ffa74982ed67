// The file calls of a run, recorded through the file port, and the states a crash or a
// power cut at any moment of it would have left behind, as crash-consistency studies
// model them: every prefix of the calls replayed onto the files as they were before,
// with every call kept (the process died), with only what was synced kept (file data
// by fdatasync, folder entries by a sync of their folder), or with one kind of unsynced
// change lost and the rest kept (journal data, folder entries, appends, index pages).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rukal::test {

// One call that changes a file or a folder, with paths relative to the recorded root.
struct FileCall {
  enum Kind { Create, Write, Truncate, Sync, Unlink, Rename, SyncFolder };
  Kind kind;
  std::string path;   // the file (the folder for SyncFolder, "" for the root)
  std::string to;     // a rename's new path
  uint64_t offset = 0;  // a write's offset, a truncation's length
  std::string bytes;    // what a write wrote
};

// Records every call that changes a file under `root`, passing each to the system. It
// is installed for its life, as test::FaultyFiles is.
class RecordingFiles : public FileSystem {
 public:
  explicit RecordingFiles(const std::string& root);
  ~RecordingFiles() override;
  RecordingFiles(const RecordingFiles&) = delete;
  RecordingFiles& operator=(const RecordingFiles&) = delete;

  const std::vector<FileCall>& calls() const { return calls_; }

  int open(const std::string& path, int flags, int mode) override;
  void close(int fd) override;
  ssize_t pwrite(int fd, const void* buffer, size_t n, uint64_t offset) override;
  int ftruncate(int fd, uint64_t length) override;
  int fdatasync(int fd) override;
  int unlink(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int syncFolder(const std::string& folder) override;

 private:
  // The path relative to the root, or "" with false when it lies elsewhere.
  bool relative(const std::string& path, std::string& out) const;
  bool relativeFd(int fd, std::string& out) const;
  std::string root_;
  std::map<int, std::string> paths_;
  std::vector<FileCall> calls_;
  FileSystem* previous_;
};

enum class CrashModel {
  ProcessCrash,    // every call made reached the disk
  SyncedOnly,      // a power cut: only synced file data under synced folder entries
  LostJournal,     // unsynced data of journals lost, the rest kept
  LostEntries,     // unsynced folder entries lost (creations, removals, renames)
  LostAppends,     // unsynced growth of files lost
  LostIndexPages,  // unsynced writes to index files lost
};
const char* modelName(CrashModel model);
inline constexpr CrashModel kCrashModels[] = {CrashModel::ProcessCrash, CrashModel::SyncedOnly,
                                              CrashModel::LostJournal,  CrashModel::LostEntries,
                                              CrashModel::LostAppends,  CrashModel::LostIndexPages};

// Files by their path relative to a root, with their bytes.
using Files = std::map<std::string, std::string>;

// Every file under `root` (error.log left out).
Files snapshot(const std::string& root);
// What the files are after the first `count` calls, under the model.
Files crashState(const Files& before, const std::vector<FileCall>& calls, size_t count, CrashModel model);
// Makes `root` hold exactly these files, writing only those that differ from `current`
// (what it holds now, updated).
void placeFiles(const std::string& root, const Files& files, Files& current);

}  // namespace rukal::test
