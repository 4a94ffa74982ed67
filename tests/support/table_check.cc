#include "support/table_check.h"

#include "data/table/cdx_index.h"
#include "data/table/dbf_file.h"
#include "data/table/journal.h"
#include "platform/files.h"
#include "support/workdir.h"

namespace rukal::test {
namespace {

uint32_t le(const std::string& bytes, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n && at + i < bytes.size(); ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return v;
}

}  // namespace

std::string checkTable(const std::string& dbfPath) {
  int dos = 0;
  RuntimeError error;
  auto dbf = DbfFile::open(resolveFile(dbfPath), ShareMode::Exclusive, "DBFCDX", dos, error);
  if (!dbf) return dbfPath + ": " + (dos ? "DOS error " + std::to_string(dos) : error.messageLine() + " " + error.detail);
  if (fileExists(journalPath(dbf->path()))) return dbfPath + ": a journal is left";
  if (fileExists(superJournalPath(dbf->path()))) return dbfPath + ": a super-journal is left";
  std::string bytes = readFile(dbf->path());
  uint64_t end = dbf->committedLength();
  if (bytes.size() != end || bytes.back() != '\x1A') return dbfPath + ": no end-of-file mark behind the last record";
  std::string stem = dbfPath.substr(0, dbfPath.size() - 4);
  if (!fileExists(stem + ".cdx")) return "";
  std::string why;
  auto index = CdxIndex::open(resolveFile(stem + ".cdx"), ShareMode::Exclusive, dbf->schema(), dos, error, dbf.get(),
                              &why);
  if (!index) return stem + ".cdx: " + error.messageLine() + " " + why;
  index->setQuiet(true);
  for (size_t i = 0; i < index->orderCount(); ++i) {
    std::string fault;
    if (!index->checkOrder(i, fault)) return stem + ".cdx: " + fault;
  }
  return "";
}

uint32_t headerCount(const std::string& dbfPath) { return le(readFile(dbfPath), 4, 4); }

std::string recordBytes(const std::string& dbfPath) {
  std::string bytes = readFile(dbfPath);
  uint64_t header = le(bytes, 8, 2), length = le(bytes, 10, 2), count = le(bytes, 4, 4);
  if (header > bytes.size()) return "";
  return bytes.substr(header, std::min<uint64_t>(count * length, bytes.size() - header));
}

}  // namespace rukal::test
