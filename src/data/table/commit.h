// The commit of a table's changes, or of several tables' changes as one: what the
// table and its index files hold in memory reaches the files as one durable step, so
// that a kill, a full disk or a power cut at any moment leaves them as one commit or
// the next left them, never between (see journal.h).
//
// One write order for every commit, as SQLite's rollback journal keeps it: the
// records appended beyond the header's count (they overwrite nothing a journal must
// keep); for a commit of several tables, their super-journal, synced; each table's
// journal segment with the old bytes of everything it will overwrite, synced, its new
// name in the folder synced; the records the header already counts that changed, the
// end-of-file mark and the header's count and date; then each index file's pending
// pages (new pages, changed pages, the file's header last); every file synced; then
// the commit point, the removal of the super-journal (or of the one journal), synced
// in the folder, before anything else happens. No index page that names a record
// beyond the header's count reaches the file in a commit before the header does.
//
// While a transaction goes on (transaction.h), an index whose pending pages fill
// their share of the page memory spills them to its file instead: their old bytes are
// journaled and synced first (only pages not journaled yet), the appended records
// written before them; the table's header stays as the transaction found it.
#pragma once

#include <string>
#include <vector>

#include "data/table/dbf_file.h"
#include "data/table/index.h"
#include "data/table/journal.h"
#include "runtime/error.h"

namespace rukal {

// What a commit writes of one table: its DBF file, its index files, its journal, and
// the driver's name for messages ("DBFNTX" or "DBFCDX").
struct CommitTable {
  DbfFile* table = nullptr;
  std::vector<IndexFile*> indexes;
  Journal* journal = nullptr;
  std::string driver;
};

// Starts the journal of the changes that follow: the files as they are now (at the
// open, or once a commit is complete).
void beginJournal(const CommitTable& t);

// Writes the pending pages of a table's index files under its journal, while its
// changes go on. False with the error to raise; what could not be written stays
// pending, and the journal still covers everything written in place.
bool spillTable(const CommitTable& t, RuntimeError& error);

enum class CommitOutcome {
  Done,    // committed and durable; the journals are gone
  Failed,  // not committed: the journals still cover whatever was written in place
  Unsure,  // committed, but the commit point could not be made durable in its folder
};

// Commits the tables as one. With Failed or Unsure, `error` is the error to raise
// ("Write error" or "Read error" of the driver or "DBFCDX", with the DOS code, naming
// the file refused; "Corruption detected" beside a damaged index).
CommitOutcome commitTables(const std::vector<CommitTable>& tables, RuntimeError& error);

}  // namespace rukal
