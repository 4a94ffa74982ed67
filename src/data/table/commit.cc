#include "data/table/commit.h"

#include <cassert>
#include <cerrno>

#include "platform/file_system.h"
#include "platform/files.h"

namespace rukal {
namespace {

RuntimeError writeError(const std::string& driver, const std::string& path, int dos, const std::string& detail) {
  return RuntimeError{driver, 1011, "Write error", path, dos == 0 ? kDosWriteFault : dos, true, true, detail};
}

RuntimeError readError(const std::string& driver, const std::string& path, const std::string& detail) {
  return RuntimeError{driver, 1010, "Read error", path, kDosReadFault, true, true, detail};
}

bool indexesDirty(const CommitTable& t) {
  for (IndexFile* index : t.indexes)
    if (index->dirty()) return true;
  return false;
}

// Changes made beside an index found damaged cannot be written with it: the files
// stay as the last commit left them.
bool damaged(const CommitTable& t, RuntimeError& error) {
  for (IndexFile* index : t.indexes) {
    if (index->damaged()) {
      error = RuntimeError{"DBFCDX", 1012, "Corruption detected", index->path(), 0, false, true,
                           "the changes since the last commit are not written beside a damaged index"};
      return true;
    }
  }
  return false;
}

// A journal on disk that this table's own journal did not write (one that could not
// be undone, or another program's): it holds the only old bytes and is never written
// over; the next open undoes it.
bool foreignJournal(const CommitTable& t, RuntimeError& error) {
  if (t.journal->written()) return false;
  int why = 0;
  PathState state = pathState(t.journal->path(), &why);
  if (state == PathState::Missing) return false;
  error = RuntimeError{t.driver, 1011, "Write error", t.table->path(), kDosWriteFault, false, true,
                       state == PathState::Unknown
                           ? "cannot tell whether the journal " + t.journal->path() + " exists"
                           : "an earlier update's journal " + t.journal->path() +
                                 " could not be undone; the table must be opened again"};
  return true;
}

// The segment's lengths: each index file's once its pending pages are written; the
// table's once the commit is written, or no bound while appends go on.
std::vector<uint64_t> lengthsAfter(const CommitTable& t, bool final) {
  std::vector<uint64_t> lengths{final ? t.table->commitLength() : kNoBound};
  for (IndexFile* index : t.indexes) lengths.push_back(index->pendingLength());
  return lengths;
}

// The index parts of a segment: the old bytes of pending pages not journaled yet.
void indexParts(const CommitTable& t, JournalSegment& segment, std::vector<IndexFile*>& journaled) {
  for (size_t i = 0; i < t.indexes.size(); ++i) {
    IndexFile* index = t.indexes[i];
    if (!index->dirty()) continue;
    JournalPart part;
    part.file = i + 1;
    index->journalPart(part);
    journaled.push_back(index);
    if (!part.regions.empty()) segment.parts.push_back(std::move(part));
  }
}

// Appends a segment to the table's journal; false with the error.
bool appendSegment(const CommitTable& t, const JournalSegment& segment, RuntimeError& error) {
  int dos = 0;
  int unread = -1;
  if (t.journal->append(segment, dos, &unread)) return true;
  if (unread >= 0) {
    size_t file = segment.parts[static_cast<size_t>(unread)].file;
    const std::string& path = file == 0 ? t.table->path() : t.indexes[file - 1]->path();
    error = readError(file == 0 ? t.driver : "DBFCDX", path,
                      "its old bytes could not be read for the journal; nothing was changed");
  } else {
    error = writeError(t.driver, t.table->path(), dos,
                       "the journal " + t.journal->path() + " could not be written; nothing was changed");
  }
  return false;
}

// The records appended beyond the header's count: they overwrite nothing a journal
// must keep.
bool writeAppended(const CommitTable& t, RuntimeError& error) {
  if (t.table->writeAppended()) return true;
  error = writeError(t.driver, t.table->path(), t.table->file().lastError(), "the appended records could not be written");
  return false;
}

}  // namespace

void beginJournal(const CommitTable& t) {
  std::vector<JournalFile> files;
  JournalFile table;
  table.path = t.table->path();
  table.table = true;
  table.length = t.table->committedLength();
  table.mark = t.table->committedMark();
  table.headerLength = t.table->headerLength();
  table.recordLength = static_cast<uint32_t>(t.table->schema().recordLength);
  files.push_back(table);
  for (IndexFile* index : t.indexes) {
    JournalFile f;
    f.path = index->path();
    f.length = index->beginLength();
    files.push_back(f);
  }
  t.journal->begin(journalPath(t.table->path()), std::move(files));
}

bool spillTable(const CommitTable& t, RuntimeError& error) {
  if (!indexesDirty(t)) return true;
  if (damaged(t, error) || foreignJournal(t, error)) return false;
  // The records first: no page reaches the file naming a record that is not there.
  if (!writeAppended(t, error)) return false;
  JournalSegment segment;
  segment.lengths = lengthsAfter(t, false);
  std::vector<IndexFile*> journaled;
  indexParts(t, segment, journaled);
  if (!appendSegment(t, segment, error)) return false;
  for (IndexFile* index : journaled) index->markJournaled();
  for (IndexFile* index : t.indexes) {
    if (!index->dirty()) continue;
    int dos = 0;
    if (!index->writePending(t.table->countWritten(), dos)) {
      error = writeError("DBFCDX", index->path(), dos, "the index pages could not be written");
      return false;
    }
    index->markWritten();
  }
  return true;
}

namespace {

using Participants = std::vector<const CommitTable*>;

// The tables with something to write: changes in memory, or pages spilled under a
// journal that only this commit completes.
Participants participants(const std::vector<CommitTable>& tables) {
  Participants part;
  for (const CommitTable& t : tables) {
    if (t.table->dirty() || indexesDirty(t) || t.journal->written()) part.push_back(&t);
  }
  return part;
}

// A commit of several tables is one through its super-journal: until it is gone,
// recovery undoes every table of the commit. It keeps its id however often the
// commit is tried, and stays after a failure while a journal may name it: a
// rollback, or the recovery of the last of its tables, removes it.
bool writeSuper(const Participants& part, std::string& super, uint64_t& superId, RuntimeError& error) {
  if (part.size() < 2) return true;
  super = superJournalPath(part[0]->table->path());
  superId = part[0]->journal->id();
  std::vector<std::string> journals;
  for (const CommitTable* t : part) journals.push_back(t->journal->path());
  int dos = 0;
  if (writeSuperJournal(super, superId, journals, dos)) return true;
  error = writeError(part[0]->driver, part[0]->table->path(), dos,
                     "the commit's super-journal " + super + " could not be written; nothing was changed");
  return false;
}

// A table's final segment: the old bytes of everything the commit overwrites that no
// segment holds yet, and what the commit leaves.
bool journalFinal(const CommitTable& t, const std::string& super, uint64_t superId, RuntimeError& error) {
  JournalSegment segment;
  segment.final = true;
  segment.super = super;
  segment.superId = superId;
  t.table->prepareCommit();
  JournalPart table;
  table.file = 0;
  if (!t.table->journalPart(table, t.journal->journaledTableRegions())) {
    error = readError(t.driver, t.table->path(), "the header could not be read for the commit's journal");
    return false;
  }
  if (!table.regions.empty()) segment.parts.push_back(std::move(table));
  std::vector<IndexFile*> journaled;
  indexParts(t, segment, journaled);
  segment.lengths = lengthsAfter(t, true);
  segment.marks.assign(segment.lengths.size(), TableMark{});
  segment.marks[0] = t.table->commitMark();
  if (!appendSegment(t, segment, error)) return false;
  for (const JournalPart& p : segment.parts) {
    if (p.file != 0) continue;
    for (const JournalPart::Region& r : p.regions) t.journal->journaledTableRegions().insert(r.offset);
  }
  for (IndexFile* index : journaled) index->markJournaled();
  return true;
}

// In place: the table, then its index files.
bool writeInPlace(const CommitTable& t, RuntimeError& error) {
  if (!t.table->writeCommit()) {
    error = writeError(t.driver, t.table->path(), t.table->file().lastError(), "the table's header could not be written");
    return false;
  }
  for (IndexFile* index : t.indexes) {
    int dos = 0;
    if (index->dirty() && !index->writePending(t.table->countWritten(), dos)) {
      error = writeError("DBFCDX", index->path(), dos, "the index pages could not be written");
      return false;
    }
  }
  return true;
}

bool syncFiles(const CommitTable& t, RuntimeError& error) {
  if (!t.table->file().sync()) {
    error = writeError(t.driver, t.table->path(), t.table->file().lastError(), "the table could not be synced");
    return false;
  }
  for (IndexFile* index : t.indexes) {
    int dos = 0;
    if (!index->sync(dos)) {
      error = writeError("DBFCDX", index->path(), dos, "the index could not be synced");
      return false;
    }
  }
  return true;
}

// The commit point: the super-journal's removal, or the one journal's, synced in its
// folder; then every table starts its next journal.
CommitOutcome completeCommit(const Participants& part, const std::string& super, RuntimeError& error) {
  const std::string& point = super.empty() ? part[0]->journal->path() : super;
  if (fileSystem().unlink(point) != 0 && errno != ENOENT) {
    error = writeError(part[0]->driver, part[0]->table->path(), dosWriteError(errno),
                       "the commit's journal " + point + " could not be removed");
    return CommitOutcome::Failed;
  }
  bool durable = fileSystem().syncFolder(folderName(point)) == 0;
  int folderError = errno;
  // Once the super-journal is gone the tables' journals are those of a complete
  // commit: their removal need not last (the next journal's folder sync makes it so),
  // and one that cannot be removed now is removed at the next open.
  if (!super.empty()) {
    for (const CommitTable* t : part) t->journal->discard();
  }
  for (const CommitTable* t : part) {
    t->table->markCommitted();
    for (IndexFile* index : t->indexes) index->markCommitted();
    beginJournal(*t);
  }
  if (durable) return CommitOutcome::Done;
  error = RuntimeError{part[0]->driver, 1011, "Write error", part[0]->table->path(), dosWriteError(folderError),
                       false, true,
                       "the commit is written, but the removal of its journal " + point +
                           " could not be made durable: a power cut now may undo the commit"};
  return CommitOutcome::Unsure;
}

}  // namespace

CommitOutcome commitTables(const std::vector<CommitTable>& tables, RuntimeError& error) {
  Participants part = participants(tables);
  if (part.empty()) return CommitOutcome::Done;
  for (const CommitTable* t : part) {
    if (damaged(*t, error) || foreignJournal(*t, error)) return CommitOutcome::Failed;
  }
  for (const CommitTable* t : part) {
    if (!writeAppended(*t, error)) return CommitOutcome::Failed;
  }
  std::string super;
  uint64_t superId = 0;
  if (!writeSuper(part, super, superId, error)) return CommitOutcome::Failed;
  for (const CommitTable* t : part) {
    if (!journalFinal(*t, super, superId, error)) return CommitOutcome::Failed;
  }
  // Every file is written in place before any is synced.
  for (const CommitTable* t : part) {
    if (!writeInPlace(*t, error)) return CommitOutcome::Failed;
  }
  for (const CommitTable* t : part) {
    if (!syncFiles(*t, error)) return CommitOutcome::Failed;
  }
  return completeCommit(part, super, error);
}

}  // namespace rukal
