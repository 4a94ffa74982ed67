// The rollback journal of a table's changes, as SQLite keeps one for its pages. Before
// any byte that a table or its index files hold is overwritten, its old contents go
// into "<table file>-journal" beside the table, and the journal is made durable (its
// data, and its name in the folder) first. The journal is a header (the files it
// covers, as the changes found them) and segments appended to it: one for each spill
// of index pages while the changes go on, and a final one for the commit, which also
// says what each file will hold once the commit is done. Each segment's checksum is
// chained to the one before, so that a segment cut short (a crash while it was
// written, before anything it protects was overwritten) never counts, nor anything
// after it. The commit is complete once the journal is gone; a commit of several
// tables is complete once its super-journal is gone (see writeSuperJournal).
//
// A journal found when its table is next opened means that the changes were cut short
// (a kill, a crash, a power cut): the old bytes go back, each file is cut to its old
// length, and the table ends with its end-of-file mark again. Bytes beyond a file's
// old length (new records, new index pages) need no journal.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace rukal {

// A table header's record count and date of last update (bytes 1 to 3), as the
// journal compares them at recovery.
struct TableMark {
  uint32_t count = 0;
  uint8_t date[3] = {};
  bool operator==(const TableMark& other) const = default;
};

// One file a journal covers, as the changes it protects found it.
struct JournalFile {
  std::string path;
  bool table = false;         // the DBF file, else one of its index files
  uint64_t length = 0;        // its length before the changes
  TableMark mark;             // a table's header before the changes
  uint32_t headerLength = 0;  // a table's header and record lengths: where its
  uint32_t recordLength = 0;  // end-of-file mark stands
};

// A length no bound is known for: a table whose appends go on after a spill.
constexpr uint64_t kNoBound = ~uint64_t{0};

// The old bytes of one file in one segment: the regions, their bytes held one after
// another in `bytes`, or, with `read`, read from the file itself while the segment is
// written (nothing of them changes before that), so that a large commit does not hold
// them all in memory.
struct JournalPart {
  struct Region {
    uint64_t offset = 0;
    size_t at = 0;  // where its bytes lie in `bytes` (held regions)
    size_t length = 0;
  };
  size_t file = 0;  // the file's place in the journal's list
  std::vector<Region> regions;
  std::vector<uint8_t> bytes;
  std::function<bool(uint64_t offset, uint8_t* out, size_t n)> read;

  // A held region of n bytes at `offset`; answers where its old bytes go (valid until
  // the next add).
  uint8_t* add(uint64_t offset, size_t n) {
    regions.push_back({offset, bytes.size(), n});
    bytes.resize(bytes.size() + n);
    return bytes.data() + regions.back().at;
  }
  const uint8_t* data(const Region& r) const { return bytes.data() + r.at; }
};

// One step of the changes: the old bytes it overwrites and each file's greatest length
// once its writes are done; the final one also carries every table's header as the
// commit leaves it and, for a commit that spans tables, its super-journal.
struct JournalSegment {
  std::vector<JournalPart> parts;
  std::vector<uint64_t> lengths;  // one per file of the journal (kNoBound when unknown)
  bool final = false;
  std::vector<TableMark> marks;  // final: one per file (those of index files unused)
  std::string super;             // final: the super-journal's path, or empty
  uint64_t superId = 0;
};

// The journal's path for a table file: the file's own path with "-journal" added.
std::string journalPath(const std::string& tablePath);
// The super-journal of a commit whose first table is this one: "-super" added.
std::string superJournalPath(const std::string& tablePath);

// A table's journal while its changes go on: the file is made with the first segment
// and grows a segment at a time; nothing in it is ever rewritten.
class Journal {
 public:
  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Starts the journal of new changes to these files (the table first), as they are
  // now. No file is made until the first append.
  void begin(const std::string& path, std::vector<JournalFile> files);
  const std::string& path() const { return path_; }
  const std::vector<JournalFile>& files() const { return files_; }
  // The changes' own id, new at each begin: a commit of several tables names its
  // super-journal by it, the same however often the commit is tried.
  uint64_t id() const { return id_; }
  // True once a segment is in the file.
  bool written() const { return written_; }
  // True when a spill's segment is in the file (the old bytes of pages written in
  // place before the commit).
  bool spilled() const { return spilled_; }

  // Appends a segment and makes it durable before the answer: the data synced and,
  // for the first one, the journal's name in its folder. False with the DOS code of
  // the failure, and `unreadPart` (when given) set to the place of a part whose old
  // bytes could not be read, else -1; the journal is then as before the call.
  bool append(const JournalSegment& segment, int& dosError, int* unreadPart = nullptr);
  // Removes the journal's file and makes the removal durable; false when it could not.
  // The journal then starts anew.
  bool remove();
  // Removes the file of a journal whose commit is complete (its super-journal gone):
  // should the removal not last, recovery knows it for a complete commit's. The
  // journal then starts anew.
  void discard();
  // Puts every file back as the changes found them, from the journal's file, and
  // removes it. With `keepTableTail` the table keeps what lies beyond its old records
  // (appended records that memory still counts on finding there). False with `fault`
  // when that could not be done (the journal stays).
  bool undo(std::string& fault, bool keepTableTail = false);

  // The table regions (by offset) whose old bytes a segment holds already.
  std::set<uint64_t>& journaledTableRegions() { return tableRegions_; }

 private:
  std::string path_;
  std::vector<JournalFile> files_;
  uint64_t id_ = 0;
  bool written_ = false;
  bool spilled_ = false;
  uint64_t length_ = 0;    // the header and every complete segment
  uint64_t checksum_ = 0;  // chained over the header and every complete segment
  std::set<uint64_t> tableRegions_;
};

// Writes the super-journal of a commit that spans tables, naming each table's journal
// and the commit's id, and makes it and its name durable. While it exists, every
// journal whose final segment names it is undone at recovery; once it is gone, they
// are those of a commit that completed. False with the DOS code.
bool writeSuperJournal(const std::string& path, uint64_t id, const std::vector<std::string>& journals,
                       int& dosError);
// Removes it and makes the removal durable (the commit point); false when it could not.
bool removeSuperJournal(const std::string& path);

// A fresh id for a commit.
uint64_t newCommitId();

enum class Recovery {
  None,        // no journal
  RolledBack,  // an interrupted update was undone
  Discarded,   // a journal cut short before anything was overwritten, or one left by
               // a commit that completed: removed, nothing else changed
  Refused,     // a file is not as the interrupted update left it: another program
               // changed it since; nothing was changed and the journal stays
  Failed,      // the journal could not be read or applied; it stays
};

// At the open of a table: undoes an interrupted update when the table's journal
// exists (and removes a super-journal that no journal needs any more). Only the files
// the journal names are touched, and only table and index files. The table file itself
// must be held open exclusive by the caller. `fault` says why for Refused and Failed.
Recovery recoverJournal(const std::string& tablePath, std::string& fault);

}  // namespace rukal
