#include "data/table/dbf_file.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "data/table/coding.h"
#include "data/table/journal.h"
#include "data/table/record.h"
#include "platform/file_system.h"

namespace rukal {
namespace {

constexpr int kDescriptorSize = 32;
constexpr int kBacklinkSize = 263;
constexpr uint8_t kTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;

// The versions whose headers this layer reads: dBASE III (with and without memo),
// dBASE IV (with and without memo), FoxPro 2 with memo, FoxBASE, Visual FoxPro.
bool knownVersion(uint8_t version) {
  switch (version) {
    case 0x02: case 0x03: case 0x04: case 0x83: case 0x8B: case 0x8E: case 0xF5: case 0xFB:
    case 0x30: case 0x31: case 0x32: return true;
    default: return false;
  }
}

// Today as the last update, bytes 1 to 3. The FoxPro family keeps the year's last two
// digits there (readers of those files add 2000), the dBASE family the years since 1900.
void stampDate(uint8_t* header, uint8_t version) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  bool twoDigits = visualFoxProVersion(version) || version == 0xF5;
  header[1] = static_cast<uint8_t>(twoDigits ? local.tm_year % 100 : local.tm_year);
  header[2] = static_cast<uint8_t>(local.tm_mon + 1);
  header[3] = static_cast<uint8_t>(local.tm_mday);
}

}  // namespace

DbfFile::~DbfFile() = default;

bool DbfFile::isVisualFoxPro() const { return visualFoxProVersion(version_); }

std::unique_ptr<DbfFile> DbfFile::open(const std::string& path, ShareMode mode, const std::string& driver,
                                       int& dosError, RuntimeError& error) {
  auto file = SharedFile::open(path, mode, dosError);
  if (!file) return nullptr;
  auto corrupt = [&](const std::string& fault) {
    error = RuntimeError{driver, 1012, "Corruption detected", file->path(), 0, false, true, fault};
    return nullptr;
  };
  // An update cut short left its journal: it is undone under the exclusive lock before
  // anything of the table is read, at a shared open too.
  std::string fault;
  Recovery recovery = Recovery::None;
  if (mode == ShareMode::Exclusive) {
    recovery = recoverJournal(file->path(), fault);
  } else {
    int why = 0;
    PathState journal = pathState(journalPath(file->path()), &why);
    if (journal == PathState::Unknown) {
      fault = "cannot tell whether the journal " + journalPath(file->path()) + " exists";
      recovery = Recovery::Failed;
    } else if (journal != PathState::Missing) {
      std::string resolved = file->path();
      file.reset();
      auto holder = SharedFile::open(resolved, ShareMode::Exclusive, dosError);
      if (!holder) {
        if (dosError != kDosSharingViolation) return nullptr;
        dosError = kDosOk;
        error = RuntimeError{driver, 1001, "Open error", resolved, kDosSharingViolation, true, true,
                             "the journal " + journalPath(resolved) +
                                 " of an interrupted update must be undone first, and another program has the "
                                 "table open"};
        return nullptr;
      }
      recovery = recoverJournal(holder->path(), fault);
      holder.reset();
      file = SharedFile::open(path, mode, dosError);
      if (!file) return nullptr;
    }
  }
  if (recovery == Recovery::Refused || recovery == Recovery::Failed) {
    error = RuntimeError{driver, 1012, "Corruption detected", file->path(), 0, recovery == Recovery::Failed, true,
                         fault + "; nothing was changed, and the journal stays"};
    return nullptr;
  }
  // The header before the file's size: another program appending to a shared table
  // writes its record before the count that covers it, so the size read after the
  // count covers every counted record.
  uint8_t head[32];
  uint64_t size = 0;
  if (!file->readAt(0, head, sizeof head) || !file->size(size)) {
    uint64_t known = 0;
    if (file->size(known) && known < sizeof head) return corrupt("short header");
    error = RuntimeError{driver, 1010, "Read error", file->path(), kDosReadFault, true, true,
                         "the header could not be read"};
    return nullptr;
  }
  if (size < 33) return corrupt("short header");
  uint8_t version = head[0];
  if (!knownVersion(version)) return corrupt("version");
  uint32_t count = decodeFixed32(head + 4);
  uint32_t headerLength = decodeFixed16(head + 8);
  uint32_t recordLength = decodeFixed16(head + 10);
  bool vfp = visualFoxProVersion(version);
  if (headerLength < 32 + kDescriptorSize + 1 || headerLength > size) return corrupt("header length");
  if (recordLength < 2) return corrupt("record length");

  std::vector<uint8_t> header(headerLength);
  if (!file->readAt(0, header.data(), headerLength)) return corrupt("short header");

  auto dbf = std::unique_ptr<DbfFile>(new DbfFile());
  Schema& schema = dbf->schema_;
  int offset = 1;
  int nullBits = 0;
  bool terminated = false;
  for (uint32_t at = 32; at < headerLength; at += kDescriptorSize) {
    if (header[at] == kTerminator) {
      terminated = true;
      if (vfp && at + 1 + kBacklinkSize > headerLength) return corrupt("backlink");
      break;
    }
    if (at + kDescriptorSize > headerLength) break;
    const uint8_t* d = header.data() + at;
    Field f;
    size_t nameLength = 0;
    while (nameLength < 11 && d[nameLength] != 0) ++nameLength;
    if (nameLength == 0 || nameLength > 10) return corrupt("field name");
    f.name.assign(reinterpret_cast<const char*>(d), nameLength);
    for (char& c : f.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    f.type = static_cast<char>(std::toupper(d[11]));
    f.width = d[16];
    f.decimals = d[17];
    if (!fieldFault(version, f).empty()) return corrupt("field type, width or decimals");
    f.offset = offset;
    if (vfp) {
      f.flags = d[18];
      f.autoincNext = decodeFixed32(d + 19);
      f.autoincStep = d[23];
      uint32_t displacement = decodeFixed32(d + 12);
      if (displacement != 0 && displacement != static_cast<uint32_t>(offset)) return corrupt("displacement");
    }
    f.descriptor = static_cast<int>((at - 32) / kDescriptorSize);
    offset += f.width;
    if (offset > static_cast<int>(recordLength)) return corrupt("fields beyond the record");
    schema.fields.push_back(std::move(f));
  }
  if (!terminated || schema.fields.empty()) return corrupt("field list");
  if (offset != static_cast<int>(recordLength)) return corrupt("record length");
  // Null bits: nullable fields in order, then varying-width fields, as Visual FoxPro
  // numbers them.
  for (size_t i = 0; i < schema.fields.size(); ++i) {
    Field& f = schema.fields[i];
    if (f.type == '0') {
      if (schema.nullFlags >= 0) return corrupt("two null flag fields");
      schema.nullFlags = static_cast<int>(i);
      f.flags |= kFieldSystem;
    }
  }
  for (Field& f : schema.fields) {
    if (f.type != '0' && f.nullable()) f.nullBit = nullBits++;
  }
  if (nullBits > 0 && (schema.nullFlags < 0 || nullBits > 8 * schema.fields[schema.nullFlags].width)) {
    return corrupt("null flags");
  }
  schema.recordLength = static_cast<int>(recordLength);
  schema.index();
  if (static_cast<uint64_t>(headerLength) + static_cast<uint64_t>(count) * recordLength > size) {
    return corrupt("record count beyond the end of the file");
  }
  dbf->file_ = std::move(file);
  dbf->version_ = version;
  dbf->count_ = count;
  dbf->committed_ = count;
  dbf->committedMark_.count = count;
  std::memcpy(dbf->committedMark_.date, head + 1, 3);
  dbf->headerLength_ = headerLength;
  dbf->keepCounters();
  // Records beyond the count are what a stopped run left: held exclusive, the table
  // is cut back to its counted records and the end-of-file mark.
  if (mode == ShareMode::Exclusive) dbf->trimTail();
  return dbf;
}

std::unique_ptr<DbfFile> DbfFile::create(const std::string& path, const std::vector<Field>& fields, int& dosError,
                                         std::string* fault) {
  dosError = 0;
  // Nothing is written that the open would refuse; an existing file stays as it was.
  std::string why = createFault(fields);
  if (!why.empty()) {
    if (fault) *fault = why;
    return nullptr;
  }
  auto file = SharedFile::create(path, dosError);
  if (!file) return nullptr;
  // The file it replaces may have the journal of an update cut short: held exclusive,
  // it is undone (or, when it cannot be, dropped with the file it protects) before the
  // new file takes its place, so that no journal ever lies beside a table it is not of.
  std::string replaced = file->target();
  std::string stale;
  Recovery recovery = recoverJournal(replaced, stale);
  if ((recovery == Recovery::Refused || recovery == Recovery::Failed) &&
      fileSystem().unlink(journalPath(replaced)) != 0) {
    dosError = dosWriteError(errno);
    if (fault) *fault = stale;
    return nullptr;
  }
  auto dbf = std::unique_ptr<DbfFile>(new DbfFile());
  uint32_t headerLength = 32 + kDescriptorSize * static_cast<uint32_t>(fields.size()) + 1;
  std::vector<uint8_t> header(headerLength + 1, 0);
  header[0] = 0x03;
  stampDate(header.data(), 0x03);
  int offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    Field f = fields[i];
    // Only a number has decimals; some programs read a text field's decimals byte as the
    // high byte of its width.
    if (f.type != 'N') f.decimals = 0;
    uint8_t* d = header.data() + 32 + kDescriptorSize * i;
    std::memcpy(d, f.name.data(), std::min<size_t>(10, f.name.size()));
    d[11] = static_cast<uint8_t>(f.type);
    d[16] = static_cast<uint8_t>(f.width);
    d[17] = static_cast<uint8_t>(f.decimals);
    f.offset = offset;
    f.flags = 0;
    f.descriptor = static_cast<int>(i);
    offset += f.width;
    dbf->schema_.fields.push_back(f);
  }
  header[headerLength - 1] = kTerminator;
  header[headerLength] = kEndOfFile;
  encodeFixed32(header.data() + 4, 0);
  encodeFixed16(header.data() + 8, headerLength);
  encodeFixed16(header.data() + 10, static_cast<uint32_t>(offset));
  // Written whole under its passing name, the new table then takes the old one's place.
  if (!file->writeAt(0, header.data(), header.size()) || !file->install()) {
    dosError = file->lastError();
    return nullptr;
  }
  dbf->schema_.recordLength = offset;
  dbf->schema_.index();
  dbf->file_ = std::move(file);
  dbf->version_ = 0x03;
  dbf->headerLength_ = headerLength;
  std::memcpy(dbf->committedMark_.date, header.data() + 1, 3);
  dbf->keepCounters();
  return dbf;
}

const uint8_t* DbfFile::appendedRecord(uint32_t recno) const {
  if (appendedCount_ == 0 || recno < appendedFirst_ || recno >= appendedFirst_ + appendedCount_) return nullptr;
  return appended_.data() + static_cast<size_t>(recno - appendedFirst_) * schema_.recordLength;
}

bool DbfFile::writeAppended() {
  if (appendedCount_ == 0) return true;
  // The records and the end-of-file mark behind the last of them, in one write.
  appended_.push_back(kEndOfFile);
  bool ok = file_->writeAt(headerLength_ + static_cast<uint64_t>(appendedFirst_ - 1) * schema_.recordLength,
                           appended_.data(), appended_.size());
  appended_.pop_back();
  if (!ok) return false;
  appended_.clear();
  appendedFirst_ = appendedCount_ = 0;
  return true;
}

const uint8_t* DbfFile::cached(uint32_t recno) const {
  if (recno < 1 || recno > count_ || recno == unwritten_) return nullptr;
  if (const uint8_t* record = appendedRecord(recno)) return record;
  size_t length = static_cast<size_t>(schema_.recordLength);
  if (cacheFirst_ == 0 || recno < cacheFirst_ || recno >= cacheFirst_ + cacheCount_) {
    if (file_->mode() == ShareMode::Shared) return nullptr;
    constexpr size_t kCacheBytes = 64 * 1024;
    uint32_t want = static_cast<uint32_t>(std::max<size_t>(1, kCacheBytes / length));
    uint32_t last = unwritten_ != 0 ? unwritten_ - 1 : count_;
    // Records still held for their one write are not in the file yet.
    if (appendedCount_ != 0) last = std::min(last, appendedFirst_ - 1);
    if (recno > last) return nullptr;
    want = std::min(want, last - recno + 1);
    cache_.resize(static_cast<size_t>(want) * length);
    uint64_t at = headerLength_ + static_cast<uint64_t>(recno - 1) * length;
    size_t got = 0;
    if (!file_->readSome(at, cache_.data(), cache_.size(), got)) got = 0;
    cacheFirst_ = recno;
    cacheCount_ = static_cast<uint32_t>(got / length);
    if (cacheCount_ == 0) {
      cacheFirst_ = 0;
      return nullptr;
    }
  }
  return cache_.data() + static_cast<size_t>(recno - cacheFirst_) * length;
}

void DbfFile::updateCache(uint32_t recno, const uint8_t* buffer) {
  if (cacheFirst_ != 0 && recno >= cacheFirst_ && recno < cacheFirst_ + cacheCount_) {
    std::memcpy(cache_.data() + static_cast<size_t>(recno - cacheFirst_) * schema_.recordLength, buffer,
                schema_.recordLength);
  }
}

bool DbfFile::readRecord(uint32_t recno, uint8_t* buffer) const {
  if (recno < 1 || recno > count_ || recno == unwritten_) return false;
  if (!staged_.empty()) {
    auto it = staged_.find(recno);
    if (it != staged_.end()) {
      std::memcpy(buffer, it->second.data(), it->second.size());
      return true;
    }
  }
  if (const uint8_t* record = cached(recno)) {
    std::memcpy(buffer, record, schema_.recordLength);
    return true;
  }
  uint64_t at = headerLength_ + static_cast<uint64_t>(recno - 1) * schema_.recordLength;
  return file_->readAt(at, buffer, schema_.recordLength);
}

uint32_t DbfFile::readRecords(uint32_t first, uint32_t count, uint8_t* buffer) const {
  uint32_t last = unwritten_ != 0 ? unwritten_ - 1 : count_;
  if (first < 1 || first > last || count == 0) return 0;
  count = std::min(count, last - first + 1);
  size_t length = static_cast<size_t>(schema_.recordLength);
  // What the file holds, then the records still held for their one write.
  uint32_t inFile = appendedCount_ != 0 && appendedFirst_ < first + count
                        ? (appendedFirst_ > first ? appendedFirst_ - first : 0)
                        : count;
  uint64_t at = headerLength_ + static_cast<uint64_t>(first - 1) * length;
  if (inFile > 0 && !file_->readAt(at, buffer, static_cast<size_t>(inFile) * length)) return 0;
  for (uint32_t r = first + inFile; r < first + count; ++r) {
    const uint8_t* record = appendedRecord(r);
    if (!record) return r - first;
    std::memcpy(buffer + static_cast<size_t>(r - first) * length, record, length);
  }
  for (auto it = staged_.lower_bound(first); it != staged_.end() && it->first < first + count; ++it)
    std::memcpy(buffer + static_cast<size_t>(it->first - first) * length, it->second.data(), length);
  return count;
}

bool DbfFile::deleted(uint32_t recno) const {
  if (!staged_.empty()) {
    auto it = staged_.find(recno);
    if (it != staged_.end()) return it->second[0] == '*';
  }
  if (const uint8_t* record = cached(recno)) return record[0] == '*';
  uint8_t mark = ' ';
  if (recno < 1 || recno > count_ || recno == unwritten_) return false;
  file_->readAt(headerLength_ + static_cast<uint64_t>(recno - 1) * schema_.recordLength, &mark, 1);
  return mark == '*';
}

bool DbfFile::writeRecord(uint32_t recno, const uint8_t* buffer) {
  if (recno < 1 || recno > count_) return false;
  if (inPlace(recno)) {
    // A record the header already counts changes only in a commit, under the journal.
    staged_[recno].assign(buffer, buffer + schema_.recordLength);
    updateCache(recno, buffer);
    return true;
  }
  size_t length = static_cast<size_t>(schema_.recordLength);
  if (file_->mode() == ShareMode::Exclusive) {
    // Beyond the count an exclusive table's records gather for one write: a run of
    // appends reaches the file in a few large writes, at the latest with the commit
    // that counts them.
    if (uint8_t* held = const_cast<uint8_t*>(appendedRecord(recno))) {
      std::memcpy(held, buffer, length);
      updateCache(recno, buffer);
      return true;
    }
    if (appendedCount_ == 0 || recno == appendedFirst_ + appendedCount_) {
      if (appendedCount_ == 0) appendedFirst_ = recno;
      appended_.insert(appended_.end(), buffer, buffer + length);
      ++appendedCount_;
      if (appended_.size() >= kAppendedBytes && !writeAppended()) {
        // The earlier records stay held for the next write; this one is not there.
        appended_.resize(appended_.size() - length);
        if (--appendedCount_ == 0) appendedFirst_ = 0;
        return false;
      }
      updateCache(recno, buffer);
      if (recno == unwritten_) unwritten_ = 0;
      return true;
    }
    if (!writeAppended()) return false;
  }
  uint64_t at = headerLength_ + static_cast<uint64_t>(recno - 1) * length;
  writeBuffer_.assign(buffer, buffer + length);
  // The last record goes out with the end-of-file mark behind it, in one write.
  if (recno == count_) writeBuffer_.push_back(kEndOfFile);
  if (!file_->writeAt(at, writeBuffer_.data(), writeBuffer_.size())) return false;
  updateCache(recno, buffer);
  if (recno == unwritten_) unwritten_ = 0;
  return true;
}

void DbfFile::fillAutoincrement(uint8_t* buffer) const {
  for (const Field& f : schema_.fields) {
    if (f.autoincrement()) encodeFixed32(buffer + f.offset, f.autoincNext);
  }
}

bool DbfFile::appendRecord(uint8_t* buffer, uint32_t& recno, bool deferred) {
  if (unwritten_ != 0) return false;  // the previous append must reach the file first
  bool shared = file_->mode() == ShareMode::Shared;
  if (!deferred || shared) {
    if (!writeAppended()) return false;
    // The record and the end-of-file mark reach the file before the count that covers them.
    uint64_t at = headerLength_ + static_cast<uint64_t>(count_) * schema_.recordLength;
    writeBuffer_.assign(buffer, buffer + schema_.recordLength);
    writeBuffer_.push_back(kEndOfFile);
    if (!file_->writeAt(at, writeBuffer_.data(), writeBuffer_.size())) return false;
  } else {
    unwritten_ = count_ + 1;
  }
  for (Field& f : schema_.fields) {
    if (f.autoincrement()) f.autoincNext += f.autoincStep;
  }
  ++count_;
  recno = count_;
  // A shared table's header must cover the record at once, for the other users; an
  // exclusive one's is written by the next commit.
  if (!shared) return true;
  if (writeHeader()) {
    committed_ = count_;
    return true;
  }
  // Not counted, the record is not there for anybody: it is taken back here too.
  for (Field& f : schema_.fields) {
    if (f.autoincrement()) f.autoincNext -= f.autoincStep;
  }
  --count_;
  return false;
}

void DbfFile::cancelAppend() {
  if (unwritten_ == 0 || unwritten_ != count_) return;
  for (Field& f : schema_.fields) {
    if (f.autoincrement()) f.autoincNext -= f.autoincStep;
  }
  --count_;
  unwritten_ = 0;
}

bool DbfFile::refreshCount() {
  cacheFirst_ = 0;
  uint8_t head[8];
  if (!file_->readAt(0, head, sizeof head)) return false;
  uint32_t count = decodeFixed32(head + 4);
  uint64_t size = 0;
  if (!file_->size(size) || static_cast<uint64_t>(headerLength_) + static_cast<uint64_t>(count) * schema_.recordLength > size) {
    return false;
  }
  count_ = count;
  committed_ = count;
  committedMark_.count = count;
  std::memcpy(committedMark_.date, head + 1, 3);
  return true;
}

bool DbfFile::writeHeader() {
  TableMark mark;
  mark.count = countToCommit();
  uint8_t head[4];
  stampDate(head, version_);
  std::memcpy(mark.date, head + 1, 3);
  if (!writeMark(mark)) return false;
  committedMark_ = mark;
  return true;
}

bool DbfFile::writeMark(const TableMark& mark) {
  uint8_t head[8];
  head[0] = version_;
  std::memcpy(head + 1, mark.date, 3);
  encodeFixed32(head + 4, mark.count);
  bool ok = file_->writeAt(0, head, 8);
  for (const Field& f : schema_.fields) {
    if (!f.autoincrement()) continue;
    // A pending append is not in the count, nor is the value it took.
    uint8_t counter[4];
    encodeFixed32(counter, unwritten_ != 0 ? f.autoincNext - f.autoincStep : f.autoincNext);
    ok = ok && file_->writeAt(32 + static_cast<uint64_t>(kDescriptorSize) * f.descriptor + 19, counter, 4);
  }
  return ok;
}

void DbfFile::keepCounters() {
  committedCounters_.clear();
  for (const Field& f : schema_.fields)
    committedCounters_.push_back(unwritten_ != 0 && f.autoincrement() ? f.autoincNext - f.autoincStep : f.autoincNext);
}

void DbfFile::prepareCommit() {
  uint8_t head[4];
  stampDate(head, version_);
  commitMark_.count = countToCommit();
  std::memcpy(commitMark_.date, head + 1, 3);
}

bool DbfFile::journalPart(JournalPart& part, const std::set<uint64_t>& journaled) const {
  part.regions.clear();
  part.bytes.clear();
  if (!journaled.count(0) && !file_->readAt(0, part.add(0, headerLength_), headerLength_)) return false;
  for (const auto& [recno, bytes] : staged_) {
    uint64_t offset = headerLength_ + static_cast<uint64_t>(recno - 1) * schema_.recordLength;
    if (journaled.count(offset)) continue;
    if (!file_->readAt(offset, part.add(offset, bytes.size()), bytes.size())) return false;
  }
  return true;
}

bool DbfFile::writeCommit() {
  if (!writeAppended()) return false;
  for (const auto& [recno, bytes] : staged_) {
    if (!file_->writeAt(headerLength_ + static_cast<uint64_t>(recno - 1) * schema_.recordLength, bytes.data(),
                        bytes.size())) {
      return false;
    }
  }
  uint64_t end = commitLength();
  uint8_t mark = kEndOfFile;
  if (!file_->writeAt(end - 1, &mark, 1) || !writeMark(commitMark_)) return false;
  // Records taken back, or left by an earlier append that failed, lie beyond the end.
  uint64_t size = 0;
  if (!file_->size(size)) return false;
  if (size > end && !file_->truncate(end)) return false;
  cacheFirst_ = 0;
  return true;
}

void DbfFile::markCommitted() {
  committed_ = countToCommit();
  committedMark_ = commitMark_;
  staged_.clear();
  keepCounters();
}

void DbfFile::dropAppended(uint32_t keep) {
  assert(unwritten_ == 0 && keep >= committed_ && keep <= count_);
  uint32_t dropped = count_ - keep;
  for (Field& f : schema_.fields) {
    if (f.autoincrement()) f.autoincNext -= f.autoincStep * dropped;
  }
  count_ = keep;
  if (appendedCount_ != 0) {
    if (appendedFirst_ > keep) {
      appended_.clear();
      appendedFirst_ = appendedCount_ = 0;
    } else if (appendedFirst_ + appendedCount_ - 1 > keep) {
      appendedCount_ = keep - appendedFirst_ + 1;
      appended_.resize(static_cast<size_t>(appendedCount_) * schema_.recordLength);
    }
  }
  for (auto it = staged_.upper_bound(keep); it != staged_.end();) it = staged_.erase(it);
  cacheFirst_ = 0;
}

bool DbfFile::rollback() {
  count_ = committed_;
  unwritten_ = 0;
  staged_.clear();
  appended_.clear();
  appendedFirst_ = appendedCount_ = 0;
  cacheFirst_ = 0;
  size_t i = 0;
  for (Field& f : schema_.fields) {
    if (i < committedCounters_.size()) f.autoincNext = committedCounters_[i];
    ++i;
  }
  uint64_t end = committedLength();
  uint8_t mark = kEndOfFile;
  return file_->writeAt(end - 1, &mark, 1) && file_->truncate(end);
}

bool DbfFile::trimTail() {
  uint64_t end = committedLength();
  uint64_t size = 0;
  if (file_->mode() != ShareMode::Exclusive || unwritten_ != 0 || count_ != committed_ || appendedCount_ != 0 ||
      !file_->size(size) || size < end) {
    return true;
  }
  uint8_t mark = kEndOfFile;
  if (size == end) {
    // The one byte behind the records is the end-of-file mark, or what an append that
    // never became part of the table wrote over it (a power cut took the rest).
    uint8_t last = 0;
    if (!file_->readAt(end - 1, &last, 1) || last == kEndOfFile) return true;
    cacheFirst_ = 0;
    return file_->writeAt(end - 1, &mark, 1);
  }
  cacheFirst_ = 0;
  return file_->truncate(end - 1) && file_->writeAt(end - 1, &mark, 1);
}

}  // namespace rukal
