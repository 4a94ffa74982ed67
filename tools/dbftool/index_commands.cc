// dbftool's commands on CDX indexes: index create (a bulk build), tags, list, seek and
// check (every order verified against its table).
#include <cctype>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "data/table/cdx_index.h"
#include "data/table/dbf_file.h"
#include "data/table/key_encode.h"
#include "data/table/key_expr.h"
#include "runtime/dates.h"

namespace rukal::tool {
namespace {

// The table and its structural index, both open exclusive.
struct Opened {
  std::unique_ptr<DbfFile> table;
  std::unique_ptr<CdxIndex> index;
};

std::string cdxPathOf(const std::string& table) {
  std::string base = baseName(table);
  size_t dot = base.find_last_of('.');
  std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  std::string folder = folderName(table);
  return resolveFile((folder.empty() ? "" : folder + "/") + stem + ".cdx");
}

bool openDbf(const std::string& path, Opened& out) {
  int dos = 0;
  RuntimeError error;
  std::string dbf = hasExtension(path) ? path : path + ".dbf";
  out.table = DbfFile::open(resolveFile(dbf), ShareMode::Exclusive, "DBFCDX", dos, error);
  if (!out.table) {
    std::cerr << "dbftool: cannot open " << dbf
              << (dos ? " (DOS error " + std::to_string(dos) + ")" : ": " + error.messageLine()) << '\n';
    if (!dos && !error.detail.empty()) std::cerr << "  cause: " << error.detail << '\n';
    return false;
  }
  return true;
}

// The structural index of the open table; with `create`, made when there is none.
bool openIndex(Opened& out, bool create) {
  int dos = 0;
  RuntimeError error;
  std::string cdx = cdxPathOf(out.table->path());
  if (create && !fileExists(cdx)) {
    out.index = CdxIndex::create(cdx, out.table->schema(), out.table.get(), dos);
    if (!out.index) {
      std::cerr << "dbftool: cannot create " << cdx << " (DOS error " << dos << ")\n";
      return false;
    }
  } else {
    std::string why;
    out.index = CdxIndex::open(cdx, ShareMode::Exclusive, out.table->schema(), dos, error, out.table.get(), &why);
    if (!out.index) {
      std::cerr << "dbftool: " << cdx << ": "
                << (dos ? "DOS error " + std::to_string(dos) : error.messageLine() + ": " + why) << '\n';
      return false;
    }
  }
  out.index->setQuiet(true);
  return true;
}

bool openTable(const std::string& path, Opened& out) { return openDbf(path, out) && openIndex(out, false); }

std::string keyText(const KeyForm& form, const std::string& key) {
  Value v = decodeKey(form, key);
  if (isNil(v)) return ".NULL.";
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* d = std::get_if<double>(&v)) {
    std::ostringstream out;
    out.precision(15);
    out << *d;
    return out.str();
  }
  if (const auto* d = std::get_if<Date>(&v)) return DTOS(*d);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? ".T." : ".F.";
  if (const auto* dt = std::get_if<DateTime>(&v)) return DTOS(dt->date) + " " + std::to_string(dt->millis);
  return "";
}

int reportFault(const CdxIndex& index) {
  std::cerr << "dbftool: " << index.path() << ": Corruption detected: " << index.lastFault() << '\n';
  return 1;
}

Command index("index", "index create TABLE TAG EXPR [FOR COND] [UNIQUE] [DESCENDING]", [](const Args& a) {
  if (a.empty() || a[0] != "create") return usageError("the only index command is create");
  if (a.size() < 4) return usageError("takes a TABLE, a TAG and an EXPR");
  std::string cond;
  bool unique = false, descending = false;
  for (size_t i = 4; i < a.size(); ++i) {
    std::string w = a[i];
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (w == "FOR" && i + 1 < a.size() && !a[i + 1].empty()) cond = a[++i];
    else if (w == "FOR") return usageError("FOR takes a condition");
    else if (w == "UNIQUE") unique = true;
    else if (w == "DESCENDING") descending = true;
    else return usageError("unknown word " + a[i]);
  }
  if (a[2].empty() || a[2].size() > 10) return usageError("TAG must have 1 to 10 characters");
  Opened t;
  if (!openDbf(a[1], t)) return 1;
  // The expressions are read against the table before any index file is made.
  std::string fault;
  if (!KeyExpr::parse(a[3], t.table->schema(), fault)) return usageError("EXPR " + a[3] + ": " + fault);
  if (!cond.empty() && !KeyExpr::parse(cond, t.table->schema(), fault)) return usageError("COND " + cond + ": " + fault);
  if (!openIndex(t, true)) return 1;
  // Nothing is added to an index file that fails its checks: the check's fault is the answer.
  for (size_t i = 0; i < t.index->orderCount(); ++i) {
    if (!t.index->checkOrder(i, fault)) {
      std::cerr << "dbftool: " << t.index->path() << ": " << fault << '\n';
      return 1;
    }
  }
  if (t.index->find(a[2])) return usageError("TAG: the index already has an order " + a[2]);
  if (!t.index->addTag(a[2], a[3], cond, unique, descending, fault)) {
    std::cerr << "dbftool: index create: " << fault << '\n';
    return 1;
  }
  RuntimeError error;
  if (!t.index->commit(error)) {
    std::cerr << "dbftool: index create: " << error.messageLine() << '\n';
    return 1;
  }
  std::cout << "order " << t.index->tag(t.index->orderCount() - 1).name() << ": "
            << t.index->tag(t.index->orderCount() - 1).count() << " keys\n";
  return 0;
});

Command tags("tags", "tags TABLE", [](const Args& a) {
  if (a.size() != 1) return usageError("takes one TABLE");
  Opened t;
  if (!openTable(a[0], t)) return 1;
  for (size_t i = 0; i < t.index->orderCount(); ++i) {
    CdxTag& tag = t.index->tag(i);
    std::cout << tag.name() << "\t" << tag.keyText() << "\t" << (tag.forText().empty() ? "-" : tag.forText())
              << "\t" << tag.keyType() << tag.keyLength() << (tag.form().status ? " null-status" : "")
              << (tag.unique() ? " unique" : "") << (tag.candidate() ? " candidate" : "")
              << (tag.descending() ? " descending" : "")
              << (tag.writeRefusal().empty() ? "" : "\tread-only: " + tag.writeRefusal()) << '\n';
  }
  return 0;
});

Command list("list", "list TABLE TAG", [](const Args& a) {
  if (a.size() != 2) return usageError("takes a TABLE and a TAG");
  Opened t;
  if (!openTable(a[0], t)) return 1;
  CdxTag* tag = t.index->find(a[1]);
  if (!tag) return usageError("TAG: the index has no order " + a[1]);
  OrderEntry e;
  for (bool ok = tag->first(e); ok; ok = tag->next(e))
    std::cout << e.recno << "\t" << keyText(tag->form(), e.key) << '\n';
  return t.index->damaged() ? reportFault(*t.index) : 0;
});

Command seek("seek", "seek TABLE TAG KEY", [](const Args& a) {
  if (a.size() != 3) return usageError("takes a TABLE, a TAG and a KEY");
  Opened t;
  if (!openTable(a[0], t)) return 1;
  CdxTag* tag = t.index->find(a[1]);
  if (!tag) return usageError("TAG: the index has no order " + a[1]);
  Value v = a[2];
  switch (tag->keyType()) {
    case 'N': case 'I': case 'Y': v = numberArgument(a[2], "KEY of order " + tag->name()); break;
    case 'D': case 'T': {
      Date d = a[2].size() == 8 ? dateFromDigits(a[2]) : Date{};
      if (d.empty()) return usageError("KEY of order " + tag->name() + " must be a date YYYYMMDD, not \"" + a[2] + "\"");
      v = d;
      break;
    }
    case 'L': {
      std::string w;
      for (char c : a[2]) w += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (w != "T" && w != ".T." && w != "F" && w != ".F.") return usageError("KEY of order " + tag->name() + " must be T or F");
      v = w == "T" || w == ".T.";
      break;
    }
    default: break;
  }
  std::string key;
  OrderEntry e;
  if (!tag->seekKey(v, key) || !tag->seek(key, e)) {
    if (t.index->damaged()) return reportFault(*t.index);
    std::cout << "not found\n";
    return 1;
  }
  std::cout << e.recno << "\t" << keyText(tag->form(), e.key) << '\n';
  return 0;
});

Command check("check", "check TABLE", [](const Args& a) {
  if (a.size() != 1) return usageError("takes one TABLE");
  Opened t;
  // A table without an index file: its header against its file is the whole check.
  std::string dbf = hasExtension(a[0]) ? a[0] : a[0] + ".dbf";
  if (fileExists(dbf) && !fileExists(cdxPathOf(resolveFile(dbf)))) {
    int dos = 0;
    RuntimeError error;
    t.table = DbfFile::open(resolveFile(dbf), ShareMode::Exclusive, "DBFNTX", dos, error);
    if (!t.table) {
      std::cerr << "dbftool: cannot open " << dbf
                << (dos ? " (DOS error " + std::to_string(dos) + ")" : ": " + error.messageLine()) << '\n';
      if (!dos && !error.detail.empty()) std::cerr << "  cause: " << error.detail << '\n';
      return 1;
    }
    std::cout << "ok " << t.table->recordCount() << " records, no index\n";
    return 0;
  }
  if (!openTable(a[0], t)) return 1;
  int status = 0;
  for (size_t i = 0; i < t.index->orderCount(); ++i) {
    std::string fault;
    if (!t.index->checkOrder(i, fault)) {
      std::cerr << "dbftool: " << t.index->path() << ": " << fault << '\n';
      status = 1;
      continue;
    }
    std::cout << "ok " << t.index->tag(i).name() << " " << t.index->tag(i).count() << " keys\n";
  }
  return status;
});

}  // namespace
}  // namespace rukal::tool
