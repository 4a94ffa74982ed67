#include "data/table/journal.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <random>

#include "data/table/coding.h"
#include "platform/file_system.h"
#include "platform/files.h"

namespace rukal {
namespace {

// "RKJRNL" and the format's version; the super-journal's own.
constexpr char kMagic[8] = {'R', 'K', 'J', 'R', 'N', 'L', '0', '2'};
constexpr char kSuperMagic[8] = {'R', 'K', 'S', 'U', 'P', 'R', '0', '1'};
constexpr uint8_t kSpillSegment = 'S';
constexpr uint8_t kFinalSegment = 'F';
constexpr uint8_t kEndOfFile = 0x1A;
// The journal is written and read 256 KB at a time.
constexpr size_t kJournalPiece = 256u << 10;
// A super-journal names a few journals; anything larger is no super-journal of ours.
constexpr uint64_t kLargestSuper = 1u << 16;

// The journal's checksum: FNV-1a over 64-bit little-endian words (the last one padded
// with its length), fed in pieces of any size. A segment's checksum starts from the
// one before it, so that a segment only counts after everything before it.
class Checksum {
 public:
  Checksum() = default;
  explicit Checksum(uint64_t chain) {
    if (chain != 0) mix(chain);
  }
  void add(const uint8_t* data, size_t n) {
    while (n > 0 && filled_ != 0) take(*data++), --n;
    for (; n >= 8; data += 8, n -= 8) mix(decodeFixed64(data));
    while (n > 0) take(*data++), --n;
  }
  uint64_t finish() const {
    uint64_t h = h_;
    h ^= word_ | static_cast<uint64_t>(filled_) << 56;
    h *= kPrime;
    h ^= h >> 29;
    return h == 0 ? 1 : h;  // 0 is no chain
  }

 private:
  static constexpr uint64_t kPrime = 1099511628211ULL;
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

bool endsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && ::strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// The name a file goes under in a journal: bare when it lies in the journal's own
// folder, else its whole path.
std::string storedName(const std::string& journal, const std::string& path) {
  return folderName(path) == folderName(journal) ? baseName(path) : path;
}

// A stored name as a path: bare names lie in the journal's folder.
std::string pathOf(const std::string& journal, const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string folder = folderName(journal);
  return folder.empty() ? name : joinPath(folder, name);
}

// A file a journal may name: a table in the journal's own folder, or an index file.
bool acceptableName(const std::string& name, bool table) {
  if (name.empty() || name == "." || name == "..") return false;
  bool bare = name.find('/') == std::string::npos;
  if (table) return bare && endsWithNoCase(name, ".dbf");
  return endsWithNoCase(name, ".cdx");
}

// A journal as it goes out: pieces of kJournalPiece bytes made in one buffer and
// written at their place in the file, the checksum taken on the way.
struct JournalOut {
  int fd;
  uint8_t* piece;
  uint64_t offset;
  size_t used = 0;
  Checksum sum;
  int error = 0;
  void emit() {
    if (error == 0 && used > 0) error = writeFully(fd, piece, used, offset);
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
  void bytes(const void* data, size_t n, bool summed = true) {
    const uint8_t* from = static_cast<const uint8_t*>(data);
    put(n, summed, [&](uint8_t* to, size_t done, size_t k) {
      std::memcpy(to, from + done, k);
      return true;
    });
  }
  void number(uint64_t v, int width, bool summed = true) {
    uint8_t b[8];
    encodeFixed(b, v, width);
    bytes(b, static_cast<size_t>(width), summed);
  }
  void text(const std::string& s) {
    number(s.size(), 2);
    bytes(s.data(), s.size());
  }
};

// The buffer the pieces are made in: one for the program, kept from one journal to the
// next, so that a commit touches no fresh memory for them.
uint8_t* pieceBuffer() {
  static thread_local std::unique_ptr<uint8_t[]> buffer;
  if (!buffer) buffer.reset(new uint8_t[kJournalPiece]);
  return buffer.get();
}

// A journal file read from its start, a piece at a time, the checksum taken on the way.
class JournalIn {
 public:
  explicit JournalIn(int fd) : fd_(fd), buffer_(kJournalPiece) {}
  // The next n bytes; false at the file's end (the journal was cut short) or on an
  // error of the system (failed() then tells).
  bool take(void* out, size_t n, bool summed = true) {
    uint8_t* to = static_cast<uint8_t*>(out);
    while (n > 0) {
      if (at_ == filled_ && !refill()) return false;
      size_t k = std::min(n, filled_ - at_);
      if (to) {
        std::memcpy(to, buffer_.data() + at_, k);
        to += k;
      }
      if (summed) sum.add(buffer_.data() + at_, k);
      at_ += k;
      position_ += k;
      n -= k;
    }
    return true;
  }
  bool number(uint64_t& v, int width, bool summed = true) {
    uint8_t b[8];
    if (!take(b, static_cast<size_t>(width), summed)) return false;
    v = decodeFixed(b, width);
    return true;
  }
  bool text(std::string& s, size_t limit) {
    uint64_t n = 0;
    if (!number(n, 2) || n > limit) return false;
    s.assign(n, '\0');
    return take(s.data(), n);
  }
  uint64_t position() const { return position_; }
  bool failed() const { return failed_; }
  Checksum sum;

 private:
  bool refill() {
    long long got = readFully(fd_, buffer_.data(), buffer_.size(), position_);
    if (got < 0) failed_ = true;
    if (got <= 0) return false;
    at_ = 0;
    filled_ = static_cast<size_t>(got);
    return true;
  }
  int fd_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, filled_ = 0;
  uint64_t position_ = 0;
  bool failed_ = false;
};

// What a journal file holds, read through its last complete segment.
struct ReadJournal {
  std::vector<JournalFile> files;
  // The old bytes of every complete segment: where they go and where they lie in the
  // journal, in the order written.
  struct Span {
    size_t file;
    uint64_t offset;
    uint64_t at;
    size_t length;
  };
  std::vector<Span> spans;
  // Each file's greatest length the changes may have given it: an index file's from
  // every segment; a table's, whose appends go on between spills, only once a final
  // segment is complete (kNoBound before).
  std::vector<uint64_t> bound;
  bool final = false;  // a final segment is complete
  std::vector<TableMark> marks;
  std::string super;
  uint64_t superId = 0;
};

enum class JournalRead { Missing, CutShort, Whole, Failed };

// One journal file read: its header, then its segments up to the first that is cut
// short. Each step answers nothing while the read goes on, or what the read comes to.
class JournalParser {
 public:
  JournalParser(int fd, const std::string& path, std::string& fault) : in_(fd), path_(path), fault_(fault) {}

  std::optional<JournalRead> header(ReadJournal& out);
  std::optional<JournalRead> segment(ReadJournal& out);

 private:
  struct Segment {
    uint8_t kind = 0;
    bool sound = true;  // every region lies inside its file
    std::vector<ReadJournal::Span> spans;
    std::vector<uint64_t> lengths;
    std::vector<TableMark> marks;
    std::string super;
    uint64_t superId = 0;
  };

  // The file ends inside the header: cut short, unless the system failed to read it.
  JournalRead cut() {
    if (!in_.failed()) return JournalRead::CutShort;
    fault_ = "cannot read " + path_;
    return JournalRead::Failed;
  }
  // The file ends inside a segment: the journal is whole through the one before.
  JournalRead segmentCut() { return in_.failed() ? cut() : JournalRead::Whole; }
  JournalRead malformed(const std::string& what) {
    fault_ = path_ + " is damaged (" + what + ")";
    return JournalRead::Failed;
  }
  bool readFile(JournalFile& f);
  bool readParts(const std::vector<JournalFile>& files, Segment& seg);
  bool readEnd(size_t files, Segment& seg);
  void add(const Segment& seg, ReadJournal& out);

  JournalIn in_;
  const std::string& path_;
  std::string& fault_;
  uint64_t chain_ = 0;  // the checksum of everything read and counted so far
};

bool JournalParser::readFile(JournalFile& f) {
  uint8_t kind = 0;
  std::string name;
  uint64_t length = 0, c = 0, headerLength = 0, recordLength = 0;
  if (!in_.take(&kind, 1) || !in_.text(name, 4096) || !in_.number(length, 8) || !in_.number(c, 4) ||
      !in_.take(f.mark.date, 3) || !in_.number(headerLength, 4) || !in_.number(recordLength, 4))
    return false;
  f.table = kind == 'T';
  f.path = name;  // checked once the header's checksum holds
  f.length = length;
  f.mark.count = static_cast<uint32_t>(c);
  f.headerLength = static_cast<uint32_t>(headerLength);
  f.recordLength = static_cast<uint32_t>(recordLength);
  if (kind != 'T' && kind != 'I') f.path.clear();
  return true;
}

std::optional<JournalRead> JournalParser::header(ReadJournal& out) {
  char magic[8];
  if (!in_.take(magic, 8)) return cut();
  if (std::memcmp(magic, kMagic, 8) != 0) return JournalRead::CutShort;
  uint64_t count = 0;
  if (!in_.number(count, 4)) return cut();
  if (count == 0 || count > 64) return JournalRead::CutShort;
  std::vector<JournalFile> files(count);
  for (JournalFile& f : files)
    if (!readFile(f)) return cut();
  uint64_t chain = in_.sum.finish(), stored = 0;
  if (!in_.number(stored, 8, false)) return cut();
  if (stored != chain) return JournalRead::CutShort;
  // Past its checksum the header is whole: a name that does not add up makes it no
  // journal of this layer, and it is left for a person to look at.
  for (size_t i = 0; i < files.size(); ++i) {
    JournalFile& f = files[i];
    if (!acceptableName(f.path, f.table) || (i == 0) != f.table)
      return malformed("it names a file that is no table or index: \"" + f.path + "\"");
    f.path = pathOf(path_, f.path);
  }
  chain_ = chain;
  out.files = files;
  out.bound.clear();
  for (const JournalFile& f : files) out.bound.push_back(f.table ? kNoBound : f.length);
  return std::nullopt;
}

// A segment's parts: each region's place, its old bytes passed over and found again
// by their place in the journal.
bool JournalParser::readParts(const std::vector<JournalFile>& files, Segment& seg) {
  uint64_t parts = 0;
  if (!in_.number(parts, 4)) return false;
  for (uint64_t p = 0; p < parts; ++p) {
    uint64_t file = 0, regions = 0;
    if (!in_.number(file, 4) || !in_.number(regions, 4)) return false;
    if (file >= files.size()) seg.sound = false;
    for (uint64_t r = 0; r < regions; ++r) {
      uint64_t offset = 0, length = 0;
      if (!in_.number(offset, 8) || !in_.number(length, 4)) return false;
      uint64_t at = in_.position();
      if (!in_.take(nullptr, length)) return false;
      if (!seg.sound || offset + length > files[file].length) {
        seg.sound = false;
        continue;
      }
      seg.spans.push_back({static_cast<size_t>(file), offset, at, static_cast<size_t>(length)});
    }
  }
  return true;
}

// What the segment leaves: every file's length, and for a final segment the tables'
// marks and the commit's super-journal.
bool JournalParser::readEnd(size_t files, Segment& seg) {
  seg.lengths.assign(files, 0);
  for (uint64_t& l : seg.lengths)
    if (!in_.number(l, 8)) return false;
  if (seg.kind != kFinalSegment) return true;
  seg.marks.resize(files);
  for (TableMark& m : seg.marks) {
    uint64_t c = 0;
    if (!in_.number(c, 4) || !in_.take(m.date, 3)) return false;
    m.count = static_cast<uint32_t>(c);
  }
  return in_.text(seg.super, 4096) && in_.number(seg.superId, 8);
}

void JournalParser::add(const Segment& seg, ReadJournal& out) {
  out.spans.insert(out.spans.end(), seg.spans.begin(), seg.spans.end());
  bool final = seg.kind == kFinalSegment;
  for (size_t i = 0; i < out.files.size(); ++i) {
    uint64_t& bound = out.bound[i];
    if (out.files[i].table) {
      if (final) bound = std::max(out.final ? bound : out.files[i].length, seg.lengths[i]);
    } else if (bound != kNoBound) {
      bound = seg.lengths[i] == kNoBound ? kNoBound : std::max(bound, seg.lengths[i]);
    }
  }
  if (final) {
    out.final = true;
    out.marks = seg.marks;
    out.super = seg.super.empty() ? "" : pathOf(path_, seg.super);
    out.superId = seg.superId;
  }
}

// The next segment, counted once its checksum holds.
std::optional<JournalRead> JournalParser::segment(ReadJournal& out) {
  in_.sum = Checksum(chain_);
  Segment seg;
  if (!in_.take(&seg.kind, 1)) return segmentCut();
  if (seg.kind != kSpillSegment && seg.kind != kFinalSegment) return JournalRead::Whole;
  if (!readParts(out.files, seg) || !readEnd(out.files.size(), seg)) return segmentCut();
  uint64_t sum = in_.sum.finish(), stored = 0;
  if (!in_.number(stored, 8, false)) return segmentCut();
  if (stored != sum) return JournalRead::Whole;  // cut short: its writes never began
  if (!seg.sound) return malformed("a region lies outside its file");
  if (!seg.super.empty() && !endsWithNoCase(seg.super, "-super")) return malformed("it names no super-journal");
  chain_ = sum;
  add(seg, out);
  return std::nullopt;
}

// Reads the journal at `path`: its header, then its segments up to the first that is
// cut short. CutShort when the header itself is; Failed with `fault` when the journal
// cannot be read or a complete part of it does not add up.
JournalRead readJournal(const std::string& path, ReadJournal& out, std::string& fault) {
  int fd = fileSystem().open(path, O_RDONLY, 0);
  if (fd < 0) {
    if (errno == ENOENT) return JournalRead::Missing;
    fault = "cannot read " + path;
    return JournalRead::Failed;
  }
  struct Closer {
    int fd;
    ~Closer() { fileSystem().close(fd); }
  } closer{fd};
  JournalParser parser(fd, path, fault);
  if (std::optional<JournalRead> read = parser.header(out)) return *read;
  while (true) {
    if (std::optional<JournalRead> read = parser.segment(out)) return *read;
  }
}

// The header of a table file as it is now; false when it cannot be read.
bool readMark(int fd, TableMark& mark) {
  uint8_t head[8];
  if (readFully(fd, head, 8, 0) != 8) return false;
  std::memcpy(mark.date, head + 1, 3);
  mark.count = static_cast<uint32_t>(decodeFixed(head + 4, 4));
  return true;
}

// Recovery changes nothing unless every file is as the interrupted changes may have
// left it: a table's header as they found it or, once the commit's final segment is
// complete, as the commit leaves it; no file longer than they made it. Anything else
// is another program's doing since (an append by a program that knows no journal).
bool statesAgree(const ReadJournal& j, std::string& fault) {
  for (size_t i = 0; i < j.files.size(); ++i) {
    const JournalFile& f = j.files[i];
    int fd = fileSystem().open(f.path, O_RDONLY, 0);
    if (fd < 0) {
      fault = "cannot open " + f.path + " to undo an interrupted update";
      return false;
    }
    struct stat st {};
    bool ok = fileSystem().fstat(fd, st) == 0;
    TableMark mark;
    if (ok && f.table) ok = readMark(fd, mark);
    fileSystem().close(fd);
    if (!ok) {
      fault = "cannot read " + f.path + " to undo an interrupted update";
      return false;
    }
    uint64_t length = static_cast<uint64_t>(st.st_size);
    bool agrees = j.bound[i] == kNoBound || length <= j.bound[i];
    if (f.table) agrees = agrees && (mark == f.mark || (j.final && mark == j.marks[i]));
    if (!agrees) {
      fault = baseName(f.path) + " was changed by another program after an interrupted update";
      return false;
    }
  }
  return true;
}

// Puts the journal's old bytes back, cuts each file to its old length (a table to its
// records and the end-of-file mark) and makes each durable. A file that refuses does
// not keep the others from being put back (the journal stays for it).
bool applyJournal(const std::string& path, const ReadJournal& j, std::string& fault, bool keepTableTail = false) {
  int in = fileSystem().open(path, O_RDONLY, 0);
  if (in < 0) {
    fault = "cannot read " + path;
    return false;
  }
  std::vector<int> fds(j.files.size(), -1);
  std::vector<bool> sound(j.files.size(), true);
  bool journalRead = true;
  auto refused = [&](size_t i) {
    if (sound[i]) fault = "cannot write " + j.files[i].path + " to undo an interrupted update";
    sound[i] = false;
  };
  for (size_t i = 0; i < j.files.size(); ++i) {
    fds[i] = fileSystem().open(j.files[i].path, O_RDWR, 0644);
    if (fds[i] < 0) refused(i);
  }
  // The last segments first: a region journaled twice (a commit tried again) gets the
  // bytes it had first.
  std::vector<uint8_t> buffer(kJournalPiece);
  for (auto span = j.spans.rbegin(); journalRead && span != j.spans.rend(); ++span) {
    for (size_t done = 0; journalRead && sound[span->file] && done < span->length;) {
      size_t k = std::min(buffer.size(), span->length - done);
      if (readFully(in, buffer.data(), k, span->at + done) != static_cast<long long>(k)) {
        fault = "cannot read " + path;
        journalRead = false;
      } else if (writeFully(fds[span->file], buffer.data(), k, span->offset + done) != 0) {
        refused(span->file);
      }
      done += k;
    }
  }
  for (size_t i = 0; i < j.files.size() && journalRead; ++i) {
    if (!sound[i]) continue;
    const JournalFile& f = j.files[i];
    uint64_t length = f.length;
    bool ok = true;
    if (f.table && keepTableTail) {
      if (fileSystem().fdatasync(fds[i]) != 0) refused(i);
      continue;
    }
    if (f.table) {
      // The records the old header counts, then the end-of-file mark.
      uint64_t end = f.headerLength + static_cast<uint64_t>(f.mark.count) * f.recordLength;
      if (end < length) {
        ok = writeFully(fds[i], &kEndOfFile, 1, end) == 0;
        length = end + 1;
      }
    }
    if (!ok || fileSystem().ftruncate(fds[i], length) != 0 || fileSystem().fdatasync(fds[i]) != 0) refused(i);
  }
  for (int fd : fds)
    if (fd >= 0) fileSystem().close(fd);
  fileSystem().close(in);
  if (!journalRead) return false;
  for (bool ok : sound)
    if (!ok) return false;
  return true;
}

bool removeDurably(const std::string& path) {
  if (fileSystem().unlink(path) != 0 && errno != ENOENT) return false;
  return fileSystem().syncFolder(folderName(path)) == 0;
}

enum class SuperRead { Missing, CutShort, Whole, Failed };

// Reads a super-journal: its commit id and the journals it names.
SuperRead readSuper(const std::string& path, uint64_t& id, std::vector<std::string>& journals) {
  int fd = fileSystem().open(path, O_RDONLY, 0);
  if (fd < 0) return errno == ENOENT ? SuperRead::Missing : SuperRead::Failed;
  std::vector<uint8_t> data(kLargestSuper + 1);
  long long got = readFully(fd, data.data(), data.size(), 0);
  fileSystem().close(fd);
  if (got < 0) return SuperRead::Failed;
  data.resize(static_cast<size_t>(got));
  if (data.size() < 8 + 8 + 4 + 8 || data.size() > kLargestSuper || std::memcmp(data.data(), kSuperMagic, 8) != 0)
    return SuperRead::CutShort;
  size_t body = data.size() - 8;
  Checksum sum;
  sum.add(data.data(), body);
  if (decodeFixed(data.data() + body, 8) != sum.finish()) return SuperRead::CutShort;
  id = decodeFixed(data.data() + 8, 8);
  uint64_t count = decodeFixed(data.data() + 16, 4);
  size_t at = 20;
  journals.clear();
  for (uint64_t i = 0; i < count; ++i) {
    if (at + 2 > body) return SuperRead::CutShort;
    size_t n = static_cast<size_t>(decodeFixed(data.data() + at, 2));
    at += 2;
    if (at + n > body) return SuperRead::CutShort;
    journals.push_back(pathOf(path, std::string(reinterpret_cast<const char*>(data.data() + at), n)));
    at += n;
  }
  return SuperRead::Whole;
}

// A super-journal whose journals are all gone serves no commit any more.
void dropSpentSuper(const std::string& path) {
  if (pathState(path) != PathState::File) return;
  uint64_t id = 0;
  std::vector<std::string> journals;
  SuperRead read = readSuper(path, id, journals);
  if (read == SuperRead::Failed || read == SuperRead::Missing) return;
  for (const std::string& j : journals)
    if (pathState(j) != PathState::Missing) return;
  removeDurably(path);
}

}  // namespace

std::string journalPath(const std::string& tablePath) { return tablePath + "-journal"; }

std::string superJournalPath(const std::string& tablePath) { return tablePath + "-super"; }

uint64_t newCommitId() {
  static std::mt19937_64 generator{std::random_device{}() ^ static_cast<uint64_t>(::getpid()) << 32};
  uint64_t id = 0;
  while (id == 0) id = generator();
  return id;
}

void Journal::begin(const std::string& path, std::vector<JournalFile> files) {
  path_ = path;
  files_ = std::move(files);
  id_ = newCommitId();
  written_ = false;
  spilled_ = false;
  length_ = 0;
  checksum_ = 0;
  tableRegions_.clear();
}

namespace {

// The journal's header: the files it covers as the changes found them.
uint64_t writeHeader(JournalOut& out, const std::string& path, const std::vector<JournalFile>& files) {
  out.bytes(kMagic, sizeof kMagic);
  out.number(files.size(), 4);
  for (const JournalFile& f : files) {
    uint8_t kind = f.table ? 'T' : 'I';
    out.bytes(&kind, 1);
    out.text(storedName(path, f.path));
    out.number(f.length, 8);
    out.number(f.mark.count, 4);
    out.bytes(f.mark.date, 3);
    out.number(f.headerLength, 4);
    out.number(f.recordLength, 4);
  }
  uint64_t chain = out.sum.finish();
  out.number(chain, 8, false);
  return chain;
}

// A segment's parts with their old bytes; the index of the part whose bytes could not
// be read, or -1.
int writeParts(JournalOut& out, const JournalSegment& segment, const std::vector<JournalFile>& files) {
  out.number(segment.parts.size(), 4);
  for (size_t p = 0; p < segment.parts.size(); ++p) {
    const JournalPart& part = segment.parts[p];
    assert(part.file < files.size());
    out.number(part.file, 4);
    out.number(part.regions.size(), 4);
    for (const JournalPart::Region& r : part.regions) {
      // Old bytes lie inside the file as the changes found it; beyond, its old length
      // undoes them.
      assert(r.offset + r.length <= files[part.file].length);
      out.number(r.offset, 8);
      out.number(r.length, 4);
      if (!part.read) {
        out.bytes(part.data(r), r.length);
      } else if (!out.put(r.length, true, [&](uint8_t* to, size_t done, size_t k) {
                   return part.read(r.offset + done, to, k);
                 })) {
        return static_cast<int>(p);
      }
    }
  }
  return -1;
}

// What the segment leaves: every file's length; for a final segment the tables' marks
// and the commit's super-journal.
void writeEnd(JournalOut& out, const JournalSegment& segment, const std::string& path, size_t files) {
  for (size_t i = 0; i < files; ++i) out.number(i < segment.lengths.size() ? segment.lengths[i] : kNoBound, 8);
  if (!segment.final) return;
  for (size_t i = 0; i < files; ++i) {
    TableMark m = i < segment.marks.size() ? segment.marks[i] : TableMark{};
    out.number(m.count, 4);
    out.bytes(m.date, 3);
  }
  out.text(segment.super.empty() ? "" : storedName(path, segment.super));
  out.number(segment.superId, 8);
}

}  // namespace

bool Journal::append(const JournalSegment& segment, int& dosError, int* unreadPart) {
  if (unreadPart) *unreadPart = -1;
  bool fresh = !written_;
  int fd = fileSystem().open(path_, fresh ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR, 0644);
  if (fd < 0) {
    dosError = dosErrorFromErrno(errno, path_);
    return false;
  }
  // What a failed append left past the complete segments goes first.
  struct stat st {};
  if (!fresh && (fileSystem().fstat(fd, st) != 0 ||
                 (static_cast<uint64_t>(st.st_size) != length_ && fileSystem().ftruncate(fd, length_) != 0))) {
    dosError = dosWriteError(errno);
    fileSystem().close(fd);
    return false;
  }
  JournalOut out{fd, pieceBuffer(), fresh ? 0 : length_};
  uint64_t chain = fresh ? writeHeader(out, path_, files_) : checksum_;
  out.sum = Checksum(chain);
  uint8_t kind = segment.final ? kFinalSegment : kSpillSegment;
  out.bytes(&kind, 1);
  int unread = writeParts(out, segment, files_);
  bool ok = unread < 0;
  int error = 0;
  uint64_t sum = 0;
  if (ok) {
    writeEnd(out, segment, path_, files_.size());
    sum = out.sum.finish();
    out.number(sum, 8, false);
    out.emit();
    error = out.error;
    ok = error == 0;
  }
  if (ok && fileSystem().fdatasync(fd) != 0) {
    ok = false;
    error = errno;
  }
  if (ok && fresh && fileSystem().syncFolder(folderName(path_)) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    if (unreadPart) *unreadPart = unread;
    dosError = unread >= 0 ? kDosReadFault : dosWriteError(error);
    // Nothing it protects was written: the journal is as it was before.
    if (fresh) fileSystem().unlink(path_);
    else fileSystem().ftruncate(fd, length_);
    fileSystem().close(fd);
    return false;
  }
  fileSystem().close(fd);
  written_ = true;
  spilled_ = spilled_ || !segment.final;
  length_ = out.offset;
  checksum_ = sum;
  return true;
}

bool Journal::remove() {
  if (!removeDurably(path_)) return false;
  begin(path_, files_);
  return true;
}

void Journal::discard() {
  fileSystem().unlink(path_);
  begin(path_, files_);
}

bool Journal::undo(std::string& fault, bool keepTableTail) {
  if (!written_) return true;
  ReadJournal j;
  switch (readJournal(path_, j, fault)) {
    case JournalRead::Whole:
      if (!applyJournal(path_, j, fault, keepTableTail)) return false;
      break;
    case JournalRead::Failed: return false;
    case JournalRead::Missing:
    case JournalRead::CutShort: fault = path_ + " cannot be read back to undo the changes"; return false;
  }
  if (!remove()) {
    fault = "cannot remove " + path_;
    return false;
  }
  return true;
}

bool writeSuperJournal(const std::string& path, uint64_t id, const std::vector<std::string>& journals,
                       int& dosError) {
  std::vector<uint8_t> data(kSuperMagic, kSuperMagic + 8);
  auto number = [&](uint64_t v, int width) {
    data.resize(data.size() + static_cast<size_t>(width));
    encodeFixed(data.data() + data.size() - width, v, width);
  };
  number(id, 8);
  number(journals.size(), 4);
  for (const std::string& j : journals) {
    std::string name = storedName(path, j);
    number(name.size(), 2);
    data.insert(data.end(), name.begin(), name.end());
  }
  Checksum sum;
  sum.add(data.data(), data.size());
  number(sum.finish(), 8);
  int fd = fileSystem().open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    dosError = dosErrorFromErrno(errno, path);
    return false;
  }
  int error = writeFully(fd, data.data(), data.size(), 0);
  if (error == 0 && fileSystem().fdatasync(fd) != 0) error = errno;
  fileSystem().close(fd);
  if (error == 0 && fileSystem().syncFolder(folderName(path)) != 0) error = errno;
  if (error != 0) {
    dosError = dosWriteError(error);
    fileSystem().unlink(path);
    return false;
  }
  return true;
}

bool removeSuperJournal(const std::string& path) { return removeDurably(path); }

Recovery recoverJournal(const std::string& tablePath, std::string& fault) {
  std::string path = journalPath(tablePath);
  int error = 0;
  switch (pathState(path, &error)) {
    case PathState::Missing:
      dropSpentSuper(superJournalPath(tablePath));
      return Recovery::None;
    case PathState::File: break;
    case PathState::Other: fault = path + " is no journal of this program"; return Recovery::Failed;
    case PathState::Unknown:
      fault = "cannot tell whether " + path + " exists (" + std::strerror(error) + ")";
      return Recovery::Failed;
  }
  ReadJournal j;
  switch (readJournal(path, j, fault)) {
    case JournalRead::Missing: return Recovery::None;
    case JournalRead::Failed: return Recovery::Failed;
    case JournalRead::CutShort:
      // Cut short while its header was written: nothing it protects was overwritten.
      if (!removeDurably(path)) {
        fault = "cannot remove " + path;
        return Recovery::Failed;
      }
      return Recovery::Discarded;
    case JournalRead::Whole: break;
  }
  if (::strcasecmp(baseName(j.files[0].path).c_str(), baseName(tablePath).c_str()) != 0) {
    fault = path + " is the journal of another table (" + j.files[0].path + ")";
    return Recovery::Failed;
  }
  // A final segment that names a super-journal: the commit spanned tables, and it is
  // complete once that super-journal is gone (or another commit's has taken its place).
  if (j.final && !j.super.empty()) {
    uint64_t id = 0;
    std::vector<std::string> journals;
    SuperRead super = readSuper(j.super, id, journals);
    if (super == SuperRead::Failed) {
      fault = "cannot read " + j.super;
      return Recovery::Failed;
    }
    if (super != SuperRead::Whole || id != j.superId) {
      if (!removeDurably(path)) {
        fault = "cannot remove " + path;
        return Recovery::Failed;
      }
      return Recovery::Discarded;
    }
  }
  if (!statesAgree(j, fault)) {
    fault = "the journal " + path + " cannot be undone: " + fault;
    return Recovery::Refused;
  }
  if (!applyJournal(path, j, fault)) return Recovery::Failed;
  if (!removeDurably(path)) {
    fault = "cannot remove " + path;
    return Recovery::Failed;
  }
  if (!j.super.empty()) dropSpentSuper(j.super);
  dropSpentSuper(superJournalPath(tablePath));
  return Recovery::RolledBack;
}

}  // namespace rukal
