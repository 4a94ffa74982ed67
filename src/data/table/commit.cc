#include "data/table/commit.h"

#include "data/table/journal.h"
#include "platform/files.h"

namespace rukal {
namespace {

RuntimeError writeError(const std::string& driver, const std::string& path, int dos, const std::string& detail) {
  return RuntimeError{driver, 1011, "Write error", path, dos == 0 ? kDosWriteFault : dos, true, true, detail};
}

}  // namespace

bool commitFiles(DbfFile& table, const std::vector<IndexFile*>& indexes, const std::string& driver, bool durable,
                 RuntimeError& error) {
  std::vector<IndexFile*> changed;
  for (IndexFile* index : indexes) {
    if (index->dirty()) changed.push_back(index);
  }
  if (!table.dirty() && changed.empty()) {
    if (!durable) return true;
    // Earlier commits were written without syncs: a durable one makes them last.
    if (!table.file().sync()) {
      error = writeError(driver, table.path(), table.file().lastError(), "the table could not be synced");
      return false;
    }
    for (IndexFile* index : indexes) {
      int dos = 0;
      if (!index->sync(dos)) {
        error = writeError("DBFCDX", index->path(), dos, "the index could not be synced");
        return false;
      }
    }
    return true;
  }

  // Changes made beside an index found damaged cannot be written with it: the files
  // stay as the last commit left them.
  for (IndexFile* index : indexes) {
    if (index->damaged()) {
      error = RuntimeError{"DBFCDX", 1012, "Corruption detected", index->path(), 0, false, true,
                           "the changes since the last commit are not written beside a damaged index"};
      return false;
    }
  }
  std::string journalFile = journalPath(table.path());
  // A journal that an earlier failure could not undo holds the only old bytes: it is
  // never written over; the next open undoes it.
  if (fileExists(journalFile)) {
    error = RuntimeError{driver, 1011, "Write error", table.path(), kDosWriteFault, false, true,
                         "an earlier commit could not be undone; the table must be opened again"};
    return false;
  }

  // Appended records gathered for one write go to the file first: beyond the count
  // they change nothing the journal must keep, and the journal's length covers them.
  if (!table.writeAppended()) {
    error = writeError(driver, table.path(), table.file().lastError(), "the appended records could not be written");
    return false;
  }

  // The old bytes of everything the commit overwrites, before anything is written.
  std::vector<JournalFile> journal(1);
  if (!table.journalEntry(journal[0])) {
    error = RuntimeError{driver, 1010, "Read error", table.path(), kDosReadFault, true, true,
                         "the header could not be read for the commit's journal"};
    return false;
  }
  for (IndexFile* index : changed) {
    JournalFile entry;
    std::string fault;
    if (!index->journalEntry(entry, fault)) {
      error = RuntimeError{"DBFCDX", 1010, "Read error", index->path(), kDosReadFault, true, true, fault};
      return false;
    }
    journal.push_back(std::move(entry));
  }
  int dos = 0;
  size_t unread = journal.size();
  if (!writeJournal(journalFile, journal, durable, dos, &unread)) {
    if (unread < journal.size()) {
      error = RuntimeError{"DBFCDX", 1010, "Read error", journal[unread].path, kDosReadFault, true, true,
                           "its pages could not be read for the commit's journal; nothing was changed"};
    } else {
      error = writeError(driver, table.path(), dos,
                         "the commit's journal " + journalFile + " could not be written; nothing was changed");
    }
    return false;
  }

  // Undoes a commit that could not be completed: the files are as the journal found
  // them, and the changes stay in memory for the next commit.
  auto undo = [&](RuntimeError failure) {
    std::string fault;
    if (rollBack(journal, journalFile, fault)) {
      removeJournal(journalFile, true);
      failure.detail += "; what was written of this commit has been undone";
    } else {
      failure.detail += "; " + fault + " (the journal stays, for the next open to undo it)";
    }
    error = failure;
    return false;
  };

  if (!table.writeCommit()) {
    return undo(writeError(driver, table.path(), table.file().lastError(), "the table's header could not be written"));
  }
  for (IndexFile* index : changed) {
    if (!index->writePending(dos)) {
      return undo(writeError("DBFCDX", index->path(), dos, "the index pages could not be written"));
    }
  }
  if (durable) {
    if (!table.file().sync()) {
      return undo(writeError(driver, table.path(), table.file().lastError(), "the table could not be synced"));
    }
    for (IndexFile* index : indexes) {
      if (!index->sync(dos)) return undo(writeError("DBFCDX", index->path(), dos, "the index could not be synced"));
    }
  }
  // The commit is complete once the journal is gone; one that cannot be removed would
  // undo it at the next open, so it is undone now and the changes stay in memory.
  if (!removeJournal(journalFile, durable)) {
    return undo(writeError(driver, table.path(), kDosWriteFault,
                           "the commit's journal " + journalFile + " could not be removed"));
  }
  table.markCommitted();
  for (IndexFile* index : changed) index->markCommitted();
  return true;
}

}  // namespace rukal
