// The compound file that holds an .xls workbook: a small file system of sectors in
// one file, with its sector allocation table (FAT), the mini table for short streams,
// and a directory of storages and streams. Every sector chain is checked as it is
// followed (each sector inside the file, no sector twice, enough sectors for the
// stream's length), so that a damaged or hostile file gives a WorkbookFault and never
// a read outside the file, a loop or an allocation beyond the file's own size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rukal {

class CompoundFile {
 public:
  // Reads the container's header, tables and directory from the file's bytes (which
  // must outlive it); a WorkbookFault when they are damaged.
  explicit CompoundFile(std::string_view bytes);

  // True when the root storage holds a stream of that name (compared without regard
  // to case, as the container compares names).
  bool hasStream(std::string_view name) const;

  // The whole stream of that name in the root storage; a WorkbookFault when it is
  // missing or its sectors are damaged.
  std::string readStream(std::string_view name) const;

 private:
  struct Entry {
    std::u16string name;
    uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    uint32_t left = 0, right = 0, child = 0;
    uint32_t start = 0;
    uint64_t size = 0;
  };

  // The sectors of the chain from `start` in the table, at least `needed` of them and
  // never more than the table's length.
  std::vector<uint32_t> chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t needed,
                              const char* what) const;
  // Byte offset of a regular sector; the sector is known to lie inside the file.
  std::string_view sector(uint32_t index) const;
  // The entries of the root storage's children, found by walking its tree.
  void collectRootStreams();
  const Entry* find(std::string_view name) const;

  std::string_view bytes_;
  uint32_t sectorSize_ = 512;
  uint32_t miniSectorSize_ = 64;
  uint32_t miniCutoff_ = 4096;
  uint32_t sectorCount_ = 0;  // whole sectors in the file after the header
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> miniFat_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> rootChildren_;
  std::string miniStream_;
};

}  // namespace rukal
