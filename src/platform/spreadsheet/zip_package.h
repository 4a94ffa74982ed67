// The zip package of an .xlsx workbook: its parts found by name, read whole when
// small or as a stream when large, each checked against size and compression-ratio
// bounds before a byte is inflated, and counted while inflating since the sizes in
// a zip directory can lie.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct zip;
struct zip_file;

namespace rukal {

// The largest part read whole (relationships, workbook, styles, shared strings).
constexpr uint64_t kMaxWholePart = 512ull << 20;
// The largest sheet part streamed.
constexpr uint64_t kMaxStreamedPart = 4ull << 30;
// The largest ratio of inflated to stored bytes accepted for a part above 1 MiB.
constexpr uint64_t kMaxCompressionRatio = 500;

class ZipPackage;

// One part being inflated, a buffer at a time.
class ZipStream {
 public:
  ~ZipStream();
  ZipStream(const ZipStream&) = delete;
  ZipStream& operator=(const ZipStream&) = delete;

  // Inflates up to n bytes into buffer; answers how many (0 at the end). A damaged
  // entry, or one that inflates past its stated size, raises a WorkbookFault.
  size_t read(char* buffer, size_t n);

 private:
  friend class ZipPackage;
  ZipStream(zip_file* file, std::string name, uint64_t limit) : file_(file), name_(std::move(name)), limit_(limit) {}
  zip_file* file_;
  std::string name_;
  uint64_t limit_;
  uint64_t total_ = 0;
};

class ZipPackage {
 public:
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  // Opens the zip file; a WorkbookFault when it is no readable zip archive.
  static std::unique_ptr<ZipPackage> open(const std::string& path);

  // True when the package holds the part (names compare without regard to case).
  bool has(const std::string& part) const;

  // The whole inflated part; a WorkbookFault when missing or over its bounds.
  std::string readWhole(const std::string& part) const;

  // A stream over the part; a WorkbookFault when missing or over its bounds.
  std::unique_ptr<ZipStream> stream(const std::string& part) const;

 private:
  explicit ZipPackage(zip* archive) : archive_(archive) {}
  // The entry's index after the bound checks against `limit`; its stated inflated
  // size in `declared` when asked.
  int64_t checkedEntry(const std::string& part, uint64_t limit, uint64_t* declared) const;
  zip* archive_;
};

// The part name that a relationship's target names, relative to the folder of the
// part that holds the relationship ("xl/workbook.xml" + "worksheets/sheet1.xml" gives
// "xl/worksheets/sheet1.xml"; "/xl/x.xml" is absolute; ".." steps up).
std::string resolvePartName(const std::string& sourcePart, const std::string& target);

}  // namespace rukal
