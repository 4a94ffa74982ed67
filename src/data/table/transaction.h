// Changes to several open tables made as one, as a posting run makes them: nothing
// they write counts until commit(), which makes all of it durable at once (one commit
// of every table, through a super-journal when it spans several). Until then no
// header is written; index pages that fill their share of the page memory spill to
// their files under the tables' journals. Whatever ends the program before the commit
// (a kill, a power cut, a lost display, a crash) leaves every table as the transaction
// found it once its next open has undone the journal; rollback() does the same at once.
//
// Within it, mark() notes where a unit of work (a document) begins, and takeBack()
// drops everything appended since, so that what is committed after a stop holds whole
// units only.
#pragma once

#include <cstdint>
#include <vector>

namespace rukal {

class Table;

class Transaction {
 public:
  // Begins over open exclusive tables; changes that wait in them become part of it.
  explicit Transaction(std::vector<Table*> tables);
  // Rolls back, quietly, unless committed or rolled back already.
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // True until committed or rolled back.
  bool open() const { return !tables_.empty(); }

  // Notes the record count of every table: the point takeBack returns to.
  void mark();
  // Drops the records appended since the mark (their keys in every order too). False
  // when a table could not take them back (raised; with `quiet` only written to
  // error.log): it then may not be committed, and commit() rolls back.
  bool takeBack(bool quiet = false);

  // Writes every table's current record and commits all of them as one, durably. Its
  // errors are raised (with `quiet`, only written to error.log and answered Default):
  // Retry tries again; Default rolls the whole transaction back. True when committed;
  // false when rolled back, or when committed but its completion could not be made
  // durable (raised).
  bool commit(bool quiet = false);
  // Puts every table back as the transaction found it, files and memory. A table whose
  // files could not be put back keeps its journal for its next open and takes no more
  // commits; that is raised unless `quiet` (written to error.log then).
  void rollback(bool quiet = false);

  // Spills the pending index pages of every table (the page memory they fill is one
  // for all of them), so that one table's pages do not keep the others spilling.
  // False when a table's could not be written (raised).
  bool spill();

  // A table that goes away (closed without a commit, at the program's end) leaves.
  void leave(Table* table);

 private:
  void detach();
  std::vector<Table*> tables_;
  std::vector<uint32_t> marks_;
  bool refused_ = false;  // a take-back failed: the transaction can only be rolled back
};

}  // namespace rukal
