#include "data/table/table.h"

#include <optional>

#include "data/table/commit.h"
#include "data/table/transaction.h"
#include "runtime/program.h"
#include "runtime/settings.h"

namespace rukal {
namespace {

constexpr uint64_t kAppendLock = SharedFile::kLockRegion;

uint64_t recordLock(uint32_t recno) { return SharedFile::kLockRegion + recno; }

}  // namespace

Table::Table(std::unique_ptr<DbfFile> dbf, std::string alias, std::string driver)
    : dbf_(std::move(dbf)), alias_(std::move(alias)), driver_(std::move(driver)) {
  buffer_.resize(schema().recordLength);
  original_.resize(schema().recordLength);
  toEnd();
  beginJournal(commitFilesOf());
}

Table::~Table() {
  if (transaction_) transaction_->leave(this);
  unlock();
}

CommitTable Table::commitFilesOf() {
  CommitTable t{dbf_.get(), {}, &journal_, driver_};
  for (auto& index : indexes_) t.indexes.push_back(index.get());
  return t;
}

ErrorChoice Table::failure(const RuntimeError& error, bool quiet) {
  ++failures_;
  if (quiet || quiet_) {
    logError(error);
    return ErrorChoice::Default;
  }
  return raiseError(error);
}

bool Table::close(bool quiet) {
  // A table that leaves a transaction takes the whole of it back.
  if (transaction_) transaction_->rollback(true);
  // Every step runs whatever the one before answered: Quit while the record is written
  // still commits what was written before it.
  std::optional<ProgramEnd> end;
  bool ok = true;
  quiet_ = quiet;
  try {
    ok = flush();
  } catch (const ProgramEnd& e) {
    end = e;
    ok = false;
  }
  quiet_ = quiet || end.has_value();
  try {
    ok = commitChanges(quiet_) && ok;
  } catch (const ProgramEnd& e) {
    if (!end) end = e;
    ok = false;
  }
  if (ok) dbf_->trimTail();
  unlock();
  if (end) throw *end;
  return ok;
}

bool Table::commit() { return flush() && (transaction_ || commitChanges(false)); }

bool Table::commitChanges(bool quiet) {
  while (true) {
    RuntimeError error;
    CommitOutcome outcome;
    if (!broken_.empty()) {
      error = RuntimeError{driver_, 1011, "Write error", path(), kDosWriteFault, false, true,
                           "an earlier update could not be undone (" + broken_ + "); the table must be opened again"};
      outcome = CommitOutcome::Failed;
    } else if (shared()) {
      // A shared table's header counts each append at once; its index is never written.
      outcome = dbf_->file().sync() ? CommitOutcome::Done : CommitOutcome::Failed;
      if (outcome != CommitOutcome::Done)
        error = RuntimeError{driver_, 1011, "Write error", path(), dbf_->file().lastError(), true, true};
    } else {
      outcome = commitTables({commitFilesOf()}, error);
      if (outcome == CommitOutcome::Failed) undoCommit(error);
    }
    if (outcome == CommitOutcome::Done) return true;
    if (failure(error, quiet) != ErrorChoice::Retry || outcome == CommitOutcome::Unsure) return false;
  }
}

void Table::undoCommit(RuntimeError& error) {
  if (!journal_.written()) return;
  std::string fault;
  if (journal_.undo(fault, /*keepTableTail=*/true)) {
    for (auto& index : indexes_) index->forgetJournaled();
    error.detail += "; what was written of this commit has been undone";
  } else {
    error.detail += "; " + fault + " (the journal stays, for the next open to undo it)";
  }
}

bool Table::spillPages() {
  while (true) {
    RuntimeError error;
    if (spillTable(commitFilesOf(), error)) return true;
    if (failure(error) != ErrorChoice::Retry) return false;
  }
}

bool Table::canWrite(RuntimeError& error) {
  if (!broken_.empty()) {
    error = RuntimeError{driver_, 1011, "Write error", path(), kDosWriteFault, false, true,
                         "an earlier update could not be undone (" + broken_ + "); the table must be opened again"};
    return false;
  }
  for (auto& index : indexes_) {
    if (!index->canUpdate(error)) return false;
  }
  return true;
}

bool Table::takeBack(uint32_t keep, bool quiet) {
  // The current record's change, or its append, goes as a refused one would when it
  // is taken back; one of the work before the mark reaches the table first.
  if (!eof_ && (changed_ || fresh_)) {
    if (recno_ > keep) dropChange();
    else if (!flush()) return false;
  }
  std::vector<uint8_t> record(schema().recordLength);
  for (uint32_t r = dbf_->recordCount(); r > keep; --r) {
    if (!dbf_->readRecord(r, record.data())) {
      failure(RuntimeError{driver_, 1010, "Read error", path(), kDosReadFault, false, true,
                           "record " + std::to_string(r) + " could not be read to take it back"},
              quiet);
      return false;
    }
    for (auto& index : indexes_) {
      RuntimeError error;
      if (!index->remove(r, record.data(), error)) {
        failure(error, quiet);
        return false;
      }
    }
  }
  dbf_->dropAppended(keep);
  toEnd();
  return true;
}

bool Table::rollback(std::string& fault) {
  bool ok = journal_.undo(fault);
  if (!dbf_->rollback() && ok) {
    fault = "cannot write " + path() + " to take its changes back";
    ok = false;
  }
  for (auto& index : indexes_) index->rollback();
  toEnd();
  if (!ok) broken_ = fault;
  beginJournal(commitFilesOf());
  return ok;
}

bool Table::readInto(uint32_t recno, std::vector<uint8_t>& buffer) {
  while (!dbf_->readRecord(recno, buffer.data())) {
    RuntimeError error{driver_, 1010, "Read error", path(), 0, true, true};
    if (raiseError(error) == ErrorChoice::Default) return false;
  }
  return true;
}

bool Table::visible(uint32_t recno) { return !settings().deleted || !dbf_->deleted(recno); }

void Table::load(uint32_t recno) {
  if (!readInto(recno, buffer_)) {
    toEnd();
    return;
  }
  original_ = buffer_;
  recno_ = recno;
  eof_ = false;
  changed_ = false;
  fresh_ = false;
}

void Table::toEnd() {
  blankRecord(schema(), buffer_.data());
  original_ = buffer_;
  recno_ = dbf_->recordCount() + 1;
  eof_ = true;
  changed_ = false;
  fresh_ = false;
  entry_ = OrderEntry{};
}

bool Table::currentEntry(OrderEntry& entry) {
  entry.recno = recno_;
  controlling_->entryOf(buffer_.data(), recno_, entry);
  return true;
}

void Table::goTop() { goEdge(true); }

void Table::goBottom() { goEdge(false); }

void Table::goEdge(bool top) {
  if (!flush()) return;
  bof_ = false;
  found_ = false;
  if (controlling_) {
    OrderEntry at;
    bool ok = top ? controlling_->first(at) : controlling_->last(at);
    while (ok && !visible(at.recno)) ok = top ? controlling_->next(at) : controlling_->prev(at);
    if (!ok) {
      toEnd();
      bof_ = true;
      return;
    }
    load(at.recno);
    entry_ = at;
    return;
  }
  uint32_t count = dbf_->recordCount();
  uint32_t r = top ? 1 : count;
  while (r >= 1 && r <= count && !visible(r)) r = top ? r + 1 : r - 1;
  if (r < 1 || r > count) {
    toEnd();
    bof_ = true;
  } else {
    load(r);
  }
}

bool Table::step(bool forward) {
  if (controlling_) {
    OrderEntry at = entry_;
    bool ok = forward ? controlling_->next(at) : controlling_->prev(at);
    while (ok && !visible(at.recno)) ok = forward ? controlling_->next(at) : controlling_->prev(at);
    if (!ok) return false;
    load(at.recno);
    entry_ = at;
    return !eof_;
  }
  if (forward) {
    uint32_t r = recno_ + 1;
    while (r <= dbf_->recordCount() && !visible(r)) ++r;
    if (r > dbf_->recordCount()) return false;
    load(r);
  } else {
    if (recno_ <= 1) return false;
    uint32_t r = recno_ - 1;
    while (r >= 1 && !visible(r)) --r;
    if (r < 1) return false;
    load(r);
  }
  return !eof_;
}

long Table::skip(long n) {
  if (!flush()) return 0;
  found_ = false;
  bof_ = false;
  long moved = 0;
  if (n > 0) {
    while (moved < n && !eof_) {
      if (!step(true)) {
        toEnd();
        break;
      }
      ++moved;
    }
  } else if (n < 0) {
    if (eof_) {
      // Back from the end position: to the last record.
      goBottom();
      if (eof_) {
        bof_ = true;
        return 0;
      }
      ++moved;
    }
    while (moved < -n) {
      if (!step(false)) {
        bof_ = true;
        break;
      }
      ++moved;
    }
    return -moved;
  }
  return moved;
}

void Table::goTo(uint32_t recno) {
  if (!flush()) return;
  found_ = false;
  bof_ = false;
  if (recno < 1 || recno > dbf_->recordCount()) {
    toEnd();
    return;
  }
  load(recno);
  if (controlling_ && !eof_) currentEntry(entry_);
}

WriteResult Table::put(const Field& field, const Value& value) {
  if (eof_) return WriteResult::Ok;
  RuntimeError error;
  for (auto& index : indexes_) {
    if (!index->canUpdate(error)) {
      raiseIndexError(error);
      return WriteResult::Refused;
    }
  }
  WriteResult result = writeField(schema(), field, buffer_.data(), value);
  if (result != WriteResult::TypeMismatch) changed_ = true;
  return result;
}

bool Table::raiseIndexError(const RuntimeError& error) {
  failure(error);
  return false;
}

void Table::dropChange() {
  if (fresh_) {
    // The appended record never reaches the file; later appends work as before.
    dbf_->cancelAppend();
    toEnd();
  } else {
    buffer_ = original_;
    changed_ = false;
  }
}

bool Table::flush() {
  if (eof_ || (!changed_ && !fresh_)) return true;
  // Every order must be able to take the record as it is about to be written (a
  // candidate key already held elsewhere is refused) before anything reaches the files.
  for (auto& index : indexes_) {
    RuntimeError error;
    if (!index->canUpdate(error, recno_, buffer_.data())) {
      // Taken back before the error is raised, since an answer that ends the program
      // closes the table from inside the report: an appended record never reaches the
      // file, and its count, counters and date stay as they were.
      dropChange();
      return raiseIndexError(error);
    }
  }
  while (!dbf_->writeRecord(recno_, buffer_.data())) {
    RuntimeError error{driver_, 1011, "Write error", path(), dbf_->file().lastError(), true, true};
    if (failure(error) == ErrorChoice::Default) {
      // Beyond the header's count a record written in part is not counted unless a
      // later commit counts it: it gets its old bytes back, as far as the file allows.
      if (!fresh_) dbf_->writeRecord(recno_, original_.data());
      dropChange();
      return false;
    }
  }
  bool ok = true;
  for (auto& index : indexes_) {
    RuntimeError error;
    if (!index->update(recno_, fresh_ ? nullptr : original_.data(), buffer_.data(), error)) {
      raiseIndexError(error);
      ok = false;
    }
  }
  original_ = buffer_;
  changed_ = false;
  fresh_ = false;
  if (controlling_) currentEntry(entry_);
  if (!ok) return false;
  // The changes held in memory are written once they have grown large: in a
  // transaction the index pages spill under its journal, else they are committed; and
  // outside one a record the header counts changes in a commit of its own.
  bool due = false;
  for (auto& index : indexes_) due = due || index->commitDue();
  if (transaction_) return !due || transaction_->spill();
  return !(due || dbf_->holdsChanges()) || commitChanges(false);
}

bool Table::append(bool& lockFailure) {
  lockFailure = false;
  if (!flush()) {
    toEnd();
    return false;
  }
  RuntimeError error;
  for (auto& index : indexes_) {
    if (!index->canUpdate(error)) {
      toEnd();
      return raiseIndexError(error);
    }
  }
  if (shared()) {
    if (!dbf_->file().tryLock(kAppendLock, 1)) {
      lockFailure = true;
      return false;
    }
    // The count as the other users left it: the new record goes after theirs, never
    // over one of them.
    while (!dbf_->refreshCount()) {
      RuntimeError readError{driver_, 1010, "Read error", path(), kDosReadFault, true, true,
                             "the record count could not be read afresh for the append"};
      ErrorChoice choice;
      try {
        choice = failure(readError);
      } catch (...) {
        dbf_->file().unlock(kAppendLock, 1);
        throw;
      }
      if (choice == ErrorChoice::Default) {
        dbf_->file().unlock(kAppendLock, 1);
        toEnd();
        return false;
      }
    }
    unlock();
    uint32_t next = dbf_->recordCount() + 1;
    if (!dbf_->file().tryLock(recordLock(next), 1)) {
      dbf_->file().unlock(kAppendLock, 1);
      lockFailure = true;
      return false;
    }
    locks_.insert(next);
  }
  blankRecord(schema(), buffer_.data());
  dbf_->fillAutoincrement(buffer_.data());
  uint32_t recno = 0;
  // An exclusive table's new record goes to the file when it is flushed, with its values.
  bool written = dbf_->appendRecord(buffer_.data(), recno, /*deferred=*/true);
  if (shared()) dbf_->file().unlock(kAppendLock, 1);
  if (!written) {
    unlock();
    toEnd();
    failure(RuntimeError{driver_, 1011, "Write error", path(), dbf_->file().lastError(), false, true});
    return false;
  }
  original_ = buffer_;
  recno_ = recno;
  eof_ = false;
  bof_ = false;
  found_ = false;
  changed_ = false;
  fresh_ = true;
  return true;
}

bool Table::lock() {
  if (!shared()) return true;
  unlock();
  if (eof_) return false;
  if (!dbf_->file().tryLock(recordLock(recno_), 1)) return false;
  locks_.insert(recno_);
  return true;
}

void Table::unlock() {
  if (!shared()) return;
  for (uint32_t r : locks_) dbf_->file().unlock(recordLock(r), 1);
  locks_.clear();
}

void Table::addIndex(std::unique_ptr<IndexFile> index) {
  indexes_.push_back(std::move(index));
  // The journal covers the new file from the changes that follow.
  if (!journal_.written()) beginJournal(commitFilesOf());
}

bool Table::seek(const std::string& key) {
  found_ = false;
  bof_ = false;
  OrderEntry at;
  if (!controlling_->seek(key, at)) {
    toEnd();
    return false;
  }
  bool ok = true;
  while (ok && !visible(at.recno)) ok = controlling_->next(at);
  if (!ok) {
    toEnd();
    return false;
  }
  load(at.recno);
  entry_ = at;
  found_ = !eof_ && at.key.compare(0, key.size(), key) == 0;
  return found_;
}

uint64_t Table::keyCount() {
  flush();
  if (controlling_) return controlling_->count();
  if (!settings().deleted) return dbf_->recordCount();
  uint64_t n = 0;
  for (uint32_t r = 1; r <= dbf_->recordCount(); ++r) n += visible(r) ? 1 : 0;
  return n;
}

uint64_t Table::keyPosition() {
  flush();
  if (eof_) return keyCount() + 1;
  if (controlling_) return controlling_->rank(entry_);
  if (!settings().deleted) return recno_;
  uint64_t n = 0;
  for (uint32_t r = 1; r <= recno_; ++r) n += visible(r) ? 1 : 0;
  return n;
}

std::string Table::describe() const {
  std::string line = alias_ + "  " + path() + "  record " + std::to_string(recno_) + " of " +
                     std::to_string(dbf_->recordCount()) + (eof_ ? " (end)" : "");
  if (!indexes_.empty()) {
    line += "  orders:";
    for (const auto& index : indexes_) {
      for (size_t i = 0; i < index->orderCount(); ++i) {
        Order& order = index->order(i);
        line += " " + order.name() + (&order == controlling_ ? "*" : "");
      }
    }
  }
  return line;
}

}  // namespace rukal
