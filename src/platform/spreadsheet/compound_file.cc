#include "platform/spreadsheet/compound_file.h"

#include <algorithm>
#include <cstring>

#include "platform/spreadsheet/automation_error.h"

namespace rukal {
namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kLastRegularSector = 0xFFFFFFFA;
constexpr size_t kEntrySize = 128;
constexpr size_t kHeaderDifat = 109;

uint16_t u16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

uint32_t u32(std::string_view b, size_t at) { return u16(b, at) | static_cast<uint32_t>(u16(b, at + 2)) << 16; }

[[noreturn]] void damaged(const std::string& what) { workbookFault("the workbook file is damaged (" + what + ")"); }

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool sameName(const std::u16string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(static_cast<char16_t>(static_cast<unsigned char>(b[i])))) return false;
  return true;
}

}  // namespace

CompoundFile::CompoundFile(std::string_view bytes) : bytes_(bytes) {
  if (bytes.size() < 512 || std::memcmp(bytes.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
    workbookFault("the file is not a workbook");
  if (u16(bytes, 28) != 0xFFFE) damaged("its container header has no byte-order mark");
  uint16_t shift = u16(bytes, 30);
  if (shift != 9 && shift != 12) damaged("its container has an unknown sector size");
  sectorSize_ = 1u << shift;
  if (u16(bytes, 32) != 6) damaged("its container has an unknown mini sector size");
  miniCutoff_ = u32(bytes, 56);
  if (bytes.size() <= sectorSize_) damaged("it ends inside its container header");
  // A last sector cut short still counts; reading past its end is refused below.
  sectorCount_ = static_cast<uint32_t>((bytes.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_);

  // The sectors of the FAT: the first 109 listed in the header, the rest in the
  // chain of DIFAT sectors, whose last entry names the next one.
  uint32_t fatSectors = u32(bytes, 44);
  if (fatSectors == 0 || fatSectors > sectorCount_) damaged("its allocation table has an impossible size");
  std::vector<uint32_t> fatList;
  fatList.reserve(fatSectors);
  for (size_t i = 0; i < kHeaderDifat && fatList.size() < fatSectors; ++i) fatList.push_back(u32(bytes, 76 + 4 * i));
  uint32_t difat = u32(bytes, 68);
  uint32_t perDifat = sectorSize_ / 4 - 1;
  uint32_t difatSeen = 0;
  while (fatList.size() < fatSectors) {
    if (difat >= sectorCount_ || ++difatSeen > sectorCount_) damaged("the chain of its allocation table is broken");
    std::string_view s = sector(difat);
    if (s.size() < sectorSize_) damaged("it ends inside its allocation table");
    for (uint32_t i = 0; i < perDifat && fatList.size() < fatSectors; ++i) fatList.push_back(u32(s, 4 * i));
    difat = u32(s, 4 * perDifat);
  }
  fat_.reserve(static_cast<size_t>(fatSectors) * (sectorSize_ / 4));
  for (uint32_t f : fatList) {
    if (f >= sectorCount_) damaged("its allocation table lies outside the file");
    std::string_view s = sector(f);
    if (s.size() < sectorSize_) damaged("it ends inside its allocation table");
    for (uint32_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(u32(s, 4 * i));
  }

  // The directory: 128-byte entries in its own chain.
  for (uint32_t s : chain(fat_, u32(bytes, 48), 0, "directory")) {
    std::string_view data = sector(s);
    if (data.size() < sectorSize_) damaged("it ends inside its directory");
    for (size_t at = 0; at + kEntrySize <= data.size(); at += kEntrySize) {
      Entry e;
      uint16_t nameBytes = u16(data, at + 64);
      if (nameBytes > 64) nameBytes = 64;
      for (size_t i = 0; i + 1 < nameBytes; i += 2) {
        char16_t c = u16(data, at + i);
        if (c == 0) break;
        e.name.push_back(c);
      }
      e.type = static_cast<uint8_t>(data[at + 66]);
      e.left = u32(data, at + 68);
      e.right = u32(data, at + 72);
      e.child = u32(data, at + 76);
      e.start = u32(data, at + 116);
      e.size = u32(data, at + 120);
      // Version 4 files keep a 64-bit size; version 3 writers may leave junk in the high half.
      if (sectorSize_ == 4096) e.size |= static_cast<uint64_t>(u32(data, at + 124)) << 32;
      entries_.push_back(std::move(e));
    }
  }
  if (entries_.empty() || entries_[0].type != 5) damaged("its directory has no root entry");

  // The mini stream, which holds the streams shorter than the cutoff.
  uint32_t miniFatStart = u32(bytes, 60);
  if (u32(bytes, 64) != 0 && miniFatStart != kEndOfChain) {
    for (uint32_t s : chain(fat_, miniFatStart, 0, "mini allocation table")) {
      std::string_view data = sector(s);
      if (data.size() < sectorSize_) damaged("it ends inside its mini allocation table");
      for (uint32_t i = 0; i < sectorSize_ / 4; ++i) miniFat_.push_back(u32(data, 4 * i));
    }
  }
  const Entry& root = entries_[0];
  if (root.size > 0 && root.start != kEndOfChain) {
    uint64_t needed = (root.size + sectorSize_ - 1) / sectorSize_;
    auto sectors = chain(fat_, root.start, needed, "mini stream");
    miniStream_.reserve(sectors.size() * sectorSize_);
    for (uint32_t s : sectors) miniStream_.append(sector(s));
    if (miniStream_.size() > root.size) miniStream_.resize(root.size);
  }
  collectRootStreams();
}

std::string_view CompoundFile::sector(uint32_t index) const {
  size_t at = (static_cast<size_t>(index) + 1) * sectorSize_;
  return bytes_.substr(at, sectorSize_);
}

std::vector<uint32_t> CompoundFile::chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t needed,
                                          const char* what) const {
  // needed == 0: the whole chain, to its end mark; else exactly that many sectors.
  std::vector<uint32_t> out;
  bool regular = &table == &fat_;
  uint64_t limit = regular ? std::min<uint64_t>(table.size(), sectorCount_) : table.size();
  if (needed > limit) damaged(std::string("its ") + what + " is longer than the file");
  std::vector<bool> seen(limit);
  uint32_t s = start;
  while (needed == 0 ? s != kEndOfChain : out.size() < needed) {
    if (s == kEndOfChain) damaged(std::string("its ") + what + " is shorter than its stated length");
    if (s > kLastRegularSector || s >= limit) damaged(std::string("the chain of its ") + what + " leaves the file");
    if (seen[s]) damaged(std::string("the chain of its ") + what + " runs in a loop");
    seen[s] = true;
    out.push_back(s);
    s = table[s];
  }
  if (out.empty()) damaged(std::string("its ") + what + " is missing");
  return out;
}

void CompoundFile::collectRootStreams() {
  std::vector<bool> seen(entries_.size());
  std::vector<uint32_t> pending{entries_[0].child};
  while (!pending.empty()) {
    uint32_t id = pending.back();
    pending.pop_back();
    if (id == kNoStream) continue;
    if (id >= entries_.size() || id == 0) damaged("its directory names an entry that does not exist");
    if (seen[id]) damaged("its directory runs in a loop");
    seen[id] = true;
    rootChildren_.push_back(id);
    pending.push_back(entries_[id].left);
    pending.push_back(entries_[id].right);
  }
}

const CompoundFile::Entry* CompoundFile::find(std::string_view name) const {
  for (uint32_t id : rootChildren_) {
    const Entry& e = entries_[id];
    if (e.type == 2 && sameName(e.name, name)) return &e;
  }
  return nullptr;
}

bool CompoundFile::hasStream(std::string_view name) const { return find(name) != nullptr; }

std::string CompoundFile::readStream(std::string_view name) const {
  const Entry* e = find(name);
  if (!e) damaged("it holds no " + std::string(name) + " stream");
  std::string out;
  if (e->size == 0) return out;
  if (e->size < miniCutoff_) {
    uint64_t needed = (e->size + miniSectorSize_ - 1) / miniSectorSize_;
    auto sectors = chain(miniFat_, e->start, needed, "short stream");
    out.reserve(static_cast<size_t>(e->size));
    for (uint32_t s : sectors) {
      size_t at = static_cast<size_t>(s) * miniSectorSize_;
      size_t take = std::min<size_t>(miniSectorSize_, static_cast<size_t>(e->size - out.size()));
      if (at + take > miniStream_.size()) damaged("a short stream lies outside its mini stream");
      out.append(miniStream_, at, take);
    }
  } else {
    uint64_t needed = (e->size + sectorSize_ - 1) / sectorSize_;
    auto sectors = chain(fat_, e->start, needed, "stream");
    out.reserve(static_cast<size_t>(e->size));
    for (uint32_t s : sectors) {
      std::string_view data = sector(s);
      size_t take = std::min<size_t>(sectorSize_, static_cast<size_t>(e->size - out.size()));
      if (data.size() < take) damaged("it ends inside a stream");
      out.append(data.substr(0, take));
    }
  }
  return out;
}

}  // namespace rukal
