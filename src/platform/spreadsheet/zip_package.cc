#include "platform/spreadsheet/zip_package.h"

#include <zip.h>

#include <vector>

#include "platform/spreadsheet/automation_error.h"

namespace rukal {

ZipStream::~ZipStream() { zip_fclose(file_); }

size_t ZipStream::read(char* buffer, size_t n) {
  zip_int64_t got = zip_fread(file_, buffer, n);
  if (got < 0) workbookFault("the workbook part " + name_ + " is damaged (" + zip_file_strerror(file_) + ")");
  total_ += static_cast<uint64_t>(got);
  // The directory's size passed the checks; a part that inflates past it is damaged.
  if (total_ > limit_) workbookFault("the workbook part " + name_ + " is damaged (longer than its stated size)");
  return static_cast<size_t>(got);
}

ZipPackage::~ZipPackage() { zip_discard(archive_); }

std::unique_ptr<ZipPackage> ZipPackage::open(const std::string& path) {
  int error = 0;
  zip* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    workbookFault("the file is not a workbook (" + text + ")");
  }
  return std::unique_ptr<ZipPackage>(new ZipPackage(archive));
}

bool ZipPackage::has(const std::string& part) const {
  return zip_name_locate(archive_, part.c_str(), ZIP_FL_NOCASE) >= 0;
}

int64_t ZipPackage::checkedEntry(const std::string& part, uint64_t limit, uint64_t* declared) const {
  zip_int64_t index = zip_name_locate(archive_, part.c_str(), ZIP_FL_NOCASE);
  if (index < 0) workbookFault("the workbook part " + part + " is missing");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
      !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
    workbookFault("the workbook part " + part + " is damaged");
  if (st.size > limit) workbookFault("the workbook part " + part + " is larger than the program accepts");
  if (st.size > (1u << 20) && st.size / (st.comp_size ? st.comp_size : 1) > kMaxCompressionRatio)
    workbookFault("the workbook part " + part + " has an implausible compression ratio");
  if (declared) *declared = st.size;
  return index;
}

std::string ZipPackage::readWhole(const std::string& part) const {
  checkedEntry(part, kMaxWholePart, nullptr);
  auto s = stream(part);
  std::string out;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    size_t got = s->read(buffer.data(), buffer.size());
    if (got == 0) break;
    out.append(buffer.data(), got);
  }
  return out;
}

std::unique_ptr<ZipStream> ZipPackage::stream(const std::string& part) const {
  uint64_t declared = 0;
  int64_t index = checkedEntry(part, kMaxStreamedPart, &declared);
  zip_file* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
  if (!file)
    workbookFault("the workbook part " + part + " cannot be read (" + zip_strerror(archive_) + ")");
  return std::unique_ptr<ZipStream>(new ZipStream(file, part, declared));
}

std::string resolvePartName(const std::string& sourcePart, const std::string& target) {
  std::string path;
  if (!target.empty() && target[0] == '/') {
    path = target.substr(1);
  } else {
    size_t slash = sourcePart.rfind('/');
    path = (slash == std::string::npos ? "" : sourcePart.substr(0, slash + 1)) + target;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string piece = path.substr(start, end - start);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

}  // namespace rukal
