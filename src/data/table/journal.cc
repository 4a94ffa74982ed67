#include "data/table/journal.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/file_system.h"
#include "platform/files.h"

namespace rukal {
namespace {

// "RKJRNL" and the format's version.
constexpr char kMagic[8] = {'R', 'K', 'J', 'R', 'N', 'L', '0', '1'};
// A journal holds at most the pages one commit writes; anything far larger is no
// journal of this layer.
constexpr uint64_t kLargestJournal = 1ULL << 30;
// The journal is written 256 KB at a time.
constexpr size_t kJournalPiece = 256u << 10;

// The journal's checksum: FNV-1a over 64-bit little-endian words (the last one
// padded with its length), fed in pieces of any size; it tells a journal cut short
// from a whole one.
class Checksum {
 public:
  void add(const uint8_t* data, size_t n) {
    while (n > 0 && filled_ != 0) take(*data++), --n;
    for (; n >= 8; data += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, data, 8);
      mix(le64(w));
    }
    while (n > 0) take(*data++), --n;
  }
  uint64_t finish() const {
    uint64_t h = h_;
    h ^= word_ | static_cast<uint64_t>(filled_) << 56;
    h *= kPrime;
    return h ^ (h >> 29);
  }

 private:
  static constexpr uint64_t kPrime = 1099511628211ULL;
  static uint64_t le64(uint64_t w) {
    uint8_t b[8];
    std::memcpy(b, &w, 8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return v;
  }
  void mix(uint64_t w) {
    h_ ^= w;
    h_ *= kPrime;
  }
  void take(uint8_t b) {
    word_ |= static_cast<uint64_t>(b) << (8 * filled_);
    if (++filled_ == 8) {
      mix(word_);
      word_ = 0;
      filled_ = 0;
    }
  }
  uint64_t h_ = 1469598103934665603ULL;
  uint64_t word_ = 0;
  int filled_ = 0;
};

uint64_t checksumOf(const uint8_t* data, size_t n) {
  Checksum sum;
  sum.add(data, n);
  return sum.finish();
}

// Reads the journal's fields with every length checked against what is left.
struct Reader {
  const uint8_t* at;
  const uint8_t* end;
  bool take(uint64_t& v, int bytes) {
    if (end - at < bytes) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(at[i]) << (8 * i);
    at += bytes;
    return true;
  }
  bool takeBytes(uint64_t n, const uint8_t*& p) {
    if (static_cast<uint64_t>(end - at) < n) return false;
    p = at;
    at += n;
    return true;
  }
};

bool endsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && ::strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// The name a file goes under in the journal: bare when it lies in the journal's own
// folder, else its whole path.
std::string storedName(const std::string& journal, const std::string& path) {
  return folderName(path) == folderName(journal) ? baseName(path) : path;
}

bool writeAll(int fd, const uint8_t* data, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t put = fileSystem().pwrite(fd, data + done, n - done, offset + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// Puts one file back: its regions, then its old length, then durable.
bool restoreFile(const JournalFile& file, std::string& fault) {
  int fd = fileSystem().open(file.path, O_RDWR, 0644);
  if (fd < 0) {
    fault = "cannot open " + file.path + " to undo an interrupted commit";
    return false;
  }
  bool ok = true;
  for (const JournalRegion& r : file.regions) {
    if (!writeAll(fd, file.data(r), r.length, r.offset)) ok = false;
  }
  struct stat st {};
  if (ok && ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > file.size &&
      fileSystem().ftruncate(fd, file.size) != 0) {
    ok = false;
  }
  if (ok && fileSystem().fdatasync(fd) != 0) ok = false;
  fileSystem().close(fd);
  if (!ok) fault = "cannot write " + file.path + " to undo an interrupted commit";
  return ok;
}

// The journal as it goes out: pieces of kJournalPiece bytes made in `piece` and written
// at their place in the file, the checksum taken on the way.
struct JournalOut {
  int fd;
  uint8_t* piece;
  size_t used = 0;
  uint64_t offset = 0;
  Checksum sum;
  bool ok = true;
  int error = 0;
  void emit() {
    if (ok && used > 0 && !writeAll(fd, piece, used, offset)) {
      ok = false;
      error = errno;
    }
    offset += used;
    used = 0;
  }
  // n bytes into the pieces, `copy` putting each run of them in place (false when it
  // cannot), the checksum taken over them as they lie in the piece.
  template <typename Copy>
  bool put(size_t n, bool summed, Copy copy) {
    for (size_t done = 0; done < n;) {
      size_t k = std::min(n - done, kJournalPiece - used);
      if (!copy(piece + used, done, k)) return false;
      if (summed) sum.add(piece + used, k);
      used += k;
      done += k;
      if (used == kJournalPiece) emit();
    }
    return true;
  }
  void bytes(const uint8_t* data, size_t n, bool summed = true) {
    put(n, summed, [&](uint8_t* to, size_t done, size_t k) {
      std::memcpy(to, data + done, k);
      return true;
    });
  }
  // Old bytes read from their file straight into the piece, a piece's room at a time.
  bool fetch(const JournalFile& f, const JournalRegion& r) {
    return put(r.length, true, [&](uint8_t* to, size_t done, size_t k) { return f.read(r.offset + done, to, k); });
  }
  void number(uint64_t v, int width, bool summed = true) {
    uint8_t b[8];
    for (int i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    bytes(b, static_cast<size_t>(width), summed);
  }
};

}  // namespace

std::string journalPath(const std::string& tablePath) { return tablePath + "-journal"; }

bool writeJournal(const std::string& path, const std::vector<JournalFile>& files, bool durable, int& dosError,
                  size_t* unread) {
  if (unread) *unread = files.size();
  int fd = fileSystem().open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    dosError = dosErrorFromErrno(errno, path);
    return false;
  }
  // The journal goes out in pieces as it is made, its checksum taken on the way, so
  // that a large commit's old bytes are not copied once more in memory. The pieces are
  // made in one buffer that stays from one commit to the next: a commit touches no
  // fresh memory for them.
  static thread_local std::unique_ptr<uint8_t[]> buffer;
  if (!buffer) buffer.reset(new uint8_t[kJournalPiece]);
  JournalOut out{fd, buffer.get()};
  out.bytes(reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic);
  out.number(files.size(), 4);
  for (const JournalFile& f : files) {
    std::string name = storedName(path, f.path);
    out.number(name.size(), 2);
    out.bytes(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    out.number(f.size, 8);
    out.number(f.regions.size(), 4);
    for (const JournalRegion& r : f.regions) {
      out.number(r.offset, 8);
      out.number(r.length, 4);
      if (!f.read) {
        out.bytes(f.data(r), r.length);
      } else if (!out.fetch(f, r)) {
        fileSystem().close(fd);
        fileSystem().unlink(path);
        dosError = kDosReadFault;
        if (unread) *unread = static_cast<size_t>(&f - files.data());
        return false;
      }
    }
  }
  out.number(out.sum.finish(), 8, false);
  out.emit();
  bool ok = out.ok && (!durable || fileSystem().fdatasync(fd) == 0);
  int error = out.ok ? errno : out.error;
  fileSystem().close(fd);
  if (ok && durable && fileSystem().syncFolder(folderName(path)) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    dosError = dosWriteError(error);
    fileSystem().unlink(path);
    return false;
  }
  return true;
}

bool removeJournal(const std::string& path, bool durable) {
  if (fileSystem().unlink(path) != 0 && errno != ENOENT) return false;
  return !durable || fileSystem().syncFolder(folderName(path)) == 0;
}

namespace {

// Puts every file back from the old bytes in hand.
bool restoreAll(const std::vector<JournalFile>& files, std::string& fault) {
  bool ok = true;
  for (const JournalFile& f : files) ok = restoreFile(f, fault) && ok;
  return ok;
}

// What reading a journal file found.
enum class JournalRead { Missing, CutShort, Whole, Failed };

// Reads the journal at `path` into `files` (paths resolved against its folder). Failed
// with `fault` when it cannot be read or does not add up past its checksum.
JournalRead readJournal(const std::string& path, std::vector<JournalFile>& files, std::string& fault) {
  int fd = fileSystem().open(path, O_RDONLY, 0);
  if (fd < 0) {
    if (errno == ENOENT) return JournalRead::Missing;
    fault = "cannot read " + path;
    return JournalRead::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > kLargestJournal) {
    fileSystem().close(fd);
    fault = path + " is no journal of this program";
    return JournalRead::Failed;
  }
  std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = fileSystem().pread(fd, data.data() + got, data.size() - got, got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  fileSystem().close(fd);
  data.resize(got);

  // A journal whose end or checksum is missing was cut short while it was written:
  // the commit had not begun to overwrite anything.
  if (data.size() < sizeof kMagic + 12 || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
    return JournalRead::CutShort;
  size_t body = data.size() - 8;
  uint64_t stored = 0;
  for (int i = 0; i < 8; ++i) stored |= static_cast<uint64_t>(data[body + i]) << (8 * i);
  if (stored != checksumOf(data.data(), body)) return JournalRead::CutShort;

  // Past the checksum the journal is whole: a field that does not add up makes it
  // no journal of this layer, and it is left for a person to look at.
  auto malformed = [&] {
    fault = path + " is damaged";
    return JournalRead::Failed;
  };
  Reader in{data.data() + sizeof kMagic, data.data() + body};
  uint64_t count = 0;
  files.clear();
  if (!in.take(count, 4)) return malformed();
  std::string folder = folderName(path);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t nameLength = 0, regions = 0;
    const uint8_t* name = nullptr;
    JournalFile f;
    if (!in.take(nameLength, 2) || !in.takeBytes(nameLength, name) || !in.take(f.size, 8) || !in.take(regions, 4)) {
      return malformed();
    }
    std::string named(reinterpret_cast<const char*>(name), nameLength);
    // Only the table's own files, and index files named by their whole path.
    bool bare = named.find('/') == std::string::npos && !named.empty() && named != "." && named != "..";
    bool tableFile = endsWithNoCase(named, ".dbf") || endsWithNoCase(named, ".cdx");
    if (!tableFile || (!bare && !endsWithNoCase(named, ".cdx"))) {
      fault = path + " names a file that is no table or index: " + named;
      return JournalRead::Failed;
    }
    f.path = bare ? (folder.empty() ? named : joinPath(folder, named)) : named;
    for (uint64_t k = 0; k < regions; ++k) {
      uint64_t offset = 0, length = 0;
      const uint8_t* bytes = nullptr;
      if (!in.take(offset, 8) || !in.take(length, 4) || !in.takeBytes(length, bytes)) return malformed();
      std::memcpy(f.add(offset, length), bytes, length);
    }
    files.push_back(std::move(f));
  }
  return JournalRead::Whole;
}

}  // namespace

bool rollBack(const std::vector<JournalFile>& files, const std::string& journal, std::string& fault) {
  bool streamed = false;
  for (const JournalFile& f : files) streamed = streamed || static_cast<bool>(f.read);
  if (!streamed) return restoreAll(files, fault);
  std::vector<JournalFile> written;
  switch (readJournal(journal, written, fault)) {
    case JournalRead::Whole: return restoreAll(written, fault);
    case JournalRead::Failed: return false;
    default: fault = journal + " cannot be read back to undo the commit"; return false;
  }
}

Recovery recoverJournal(const std::string& tablePath, std::string& fault) {
  std::string path = journalPath(tablePath);
  std::vector<JournalFile> files;
  switch (readJournal(path, files, fault)) {
    case JournalRead::Missing: return Recovery::None;
    case JournalRead::Failed: return Recovery::Failed;
    case JournalRead::CutShort:
      if (!removeJournal(path, true)) {
        fault = "cannot remove " + path;
        return Recovery::Failed;
      }
      return Recovery::Discarded;
    case JournalRead::Whole: break;
  }
  if (!restoreAll(files, fault)) return Recovery::Failed;
  if (!removeJournal(path, true)) {
    fault = "cannot remove " + path;
    return Recovery::Failed;
  }
  return Recovery::RolledBack;
}

}  // namespace rukal
