/*
 * Binds a set of exclusive tables to one commit and keeps, for each, the record count noted at the
 * last mark; tables_ and marks_ stay aligned by position. The constructor points each table at
 * this transaction, and detach and leave clear that pointer again. commit flushes every table,
 * then hands all their commit files to commitTables in one call, looping while the error is
 * answered Retry. A refused flush or take-back, or a failed commit not retried, ends in rollback,
 * which puts each table back before any super-journal is removed.
 */
#include "data/table/transaction.h"

#include <algorithm>
#include <cassert>

#include "data/table/commit.h"
#include "data/table/journal.h"
#include "data/table/table.h"
#include "runtime/error.h"
#include "runtime/program.h"

namespace rukal {
namespace {

// Raises an error, or with `quiet` (the program is ending) only writes it to error.log.
ErrorChoice report(const RuntimeError& error, bool quiet) {
  if (quiet) {
    logError(error);
    return ErrorChoice::Default;
  }
  return raiseError(error);
}

}  // namespace

Transaction::Transaction(std::vector<Table*> tables) : tables_(std::move(tables)) {
  for (Table* t : tables_) {
    assert(!t->shared() && !t->transaction());
    t->setTransaction(this);
  }
  // Marks at once, so a takeBack before any explicit mark returns to the counts the tables had
  // when the transaction began.
  mark();
}

Transaction::~Transaction() {
  if (open()) rollback(true);
}

void Transaction::mark() {
  marks_.clear();
  for (Table* t : tables_) marks_.push_back(t->lastRec());
}

bool Transaction::takeBack(bool quiet) {
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (!tables_[i]->takeBack(marks_[i], quiet)) {
      refused_ = true;
      return false;
    }
  }
  return true;
}

bool Transaction::commit(bool quiet) {
  if (!open()) return false;
  for (Table* t : tables_) {
    if (!t->flush()) refused_ = true;
  }
  // refused_ set by a failed flush above or an earlier takeBack skips the commit entirely and
  // falls through to rollback.
  while (!refused_) {
    std::vector<CommitTable> files;
    for (Table* t : tables_) files.push_back(t->commitFilesOf());
    RuntimeError error;
    CommitOutcome outcome = commitTables(files, error);
    if (outcome == CommitOutcome::Done) {
      detach();
      return true;
    }
    // When the outcome is Unsure nothing is rolled back: the tables are detached as if committed,
    // the error is reported and false returned.
    if (outcome == CommitOutcome::Unsure) {
      detach();
      report(error, quiet);
      return false;
    }
    error.detail += "; nothing of it is committed";
    if (report(error, quiet) != ErrorChoice::Retry) break;
  }
  rollback(quiet);
  return false;
}

void Transaction::rollback(bool quiet) {
  // detach empties tables_, so the list to roll back is copied first.
  std::vector<Table*> tables = tables_;
  detach();
  bool undone = true;
  for (Table* t : tables) {
    std::string fault;
    if (t->rollback(fault)) continue;
    undone = false;
    RuntimeError error{t->driver(), 1011, "Write error", t->path(), kDosWriteFault, false, true,
                       fault + "; the journal stays, and the next open of the table undoes it"};
    report(error, quiet || endRequested());
  }
  // A commit that failed may have left its super-journal; it goes once every table is
  // back (while a journal that names it stays, it must stay too).
  for (Table* t : tables) {
    std::string super = superJournalPath(t->path());
    // The super-journal is removed only when every table came back; one table left with its
    // journal keeps it for all.
    if (undone && pathState(super) == PathState::File) removeSuperJournal(super);
  }
}

bool Transaction::spill() {
  bool ok = true;
  for (Table* t : tables_) ok = t->spillPages() && ok;
  return ok;
}

void Transaction::leave(Table* table) {
  auto it = std::find(tables_.begin(), tables_.end(), table);
  if (it == tables_.end()) return;
  // Erasing the mark at the same position keeps marks_ aligned with tables_.
  marks_.erase(marks_.begin() + (it - tables_.begin()));
  tables_.erase(it);
  table->setTransaction(nullptr);
}

void Transaction::detach() {
  for (Table* t : tables_) t->setTransaction(nullptr);
  tables_.clear();
  marks_.clear();
  refused_ = false;
}

}  // namespace rukal
