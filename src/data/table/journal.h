// The undo journal of a table's commit. Before a commit overwrites bytes that a table
// or its index files already hold (the DBF header, records changed in place, CDX
// pages), their old contents and each file's length go into "<table file>-journal"
// beside the table; the commit then writes and removes the journal. A journal found
// when the table is next opened exclusive means that a commit was cut short (a kill,
// a crash, a power cut): its old bytes are put back and each file is cut to its old
// length, so that the table and its indexes are again as the commit before left them.
// Bytes beyond a file's old length (new records, new index pages) need no journal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rukal {

// Old bytes of one file at an offset: `length` bytes, kept in their file's entry at `at`.
struct JournalRegion {
  uint64_t offset = 0;
  size_t at = 0;
  size_t length = 0;
};

// One file of a commit: its path, its length before the commit, and the regions the
// commit overwrites, their old bytes one after another in a single block. A file with
// many regions (an index's pages) may instead give `read`, which reads old bytes from
// the file itself while the journal is written (nothing in the file changes before
// that), so that a large commit does not hold them all in memory; its regions' bytes
// are then in the journal file only.
struct JournalFile {
  std::string path;
  uint64_t size = 0;
  std::vector<JournalRegion> regions;
  std::vector<uint8_t> bytes;
  std::function<bool(uint64_t offset, uint8_t* out, size_t n)> read;

  // A new region of n bytes at `offset`; answers where its old bytes go (valid until the
  // next add).
  uint8_t* add(uint64_t offset, size_t n) {
    regions.push_back({offset, bytes.size(), n});
    bytes.resize(bytes.size() + n);
    return bytes.data() + regions.back().at;
  }
  const uint8_t* data(const JournalRegion& r) const { return bytes.data() + r.at; }
};

// The journal's path for a table file: the file's own path with "-journal" added.
std::string journalPath(const std::string& tablePath);

// Writes the journal of a commit, replacing any earlier one; with `durable` it is made
// to survive a power cut before the answer. False with the DOS code when the system
// refused; no partial journal is left then. When a file's `read` failed, `unread` (if
// given) is set to that file's place in `files`, else to files.size().
bool writeJournal(const std::string& path, const std::vector<JournalFile>& files, bool durable, int& dosError,
                  size_t* unread = nullptr);

// Removes the journal once its commit is complete (durably with `durable`).
bool removeJournal(const std::string& path, bool durable);

// Puts back what the journal holds: each region's old bytes, then each file cut to its
// old length, then each made durable. Used when a commit fails halfway, with the
// journal's own contents in hand; when some file's old bytes were read while the
// journal was written (`read`), they come from the journal file at `journal` instead.
bool rollBack(const std::vector<JournalFile>& files, const std::string& journal, std::string& fault);

enum class Recovery {
  None,        // no journal
  RolledBack,  // an interrupted commit was undone
  Discarded,   // a journal cut short while it was written (nothing was overwritten yet)
  Failed,      // the journal could not be applied; `fault` says why
};

// At an exclusive open of the table: undoes an interrupted commit when the table's
// journal exists. Only files in the table's folder are touched, and only table and
// index files. The table file itself must be held open exclusive by the caller.
Recovery recoverJournal(const std::string& tablePath, std::string& fault);

}  // namespace rukal
