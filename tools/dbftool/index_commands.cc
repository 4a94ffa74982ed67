// dbftool's commands on CDX indexes: index create (a bulk build), tags, list, seek and
// check (every order verified against its table).
#include <cstdio>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "data/table/cdx_index.h"
#include "data/table/dbf_file.h"
#include "data/table/key_encode.h"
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

bool openTable(const std::string& path, Opened& out, bool create = false) {
  int dos = 0;
  RuntimeError error;
  std::string dbf = hasExtension(path) ? path : path + ".dbf";
  out.table = DbfFile::open(resolveFile(dbf), ShareMode::Exclusive, "DBFCDX", dos, error);
  if (!out.table) {
    std::cerr << "dbftool: cannot open " << dbf
              << (dos ? " (DOS error " + std::to_string(dos) + ")" : ": " + error.messageLine()) << '\n';
    return false;
  }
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
  const char* usage = "index create TABLE TAG EXPR [FOR COND] [UNIQUE] [DESCENDING]";
  if (a.size() < 4 || a[0] != "create") return usageError(usage);
  std::string cond;
  bool unique = false, descending = false;
  for (size_t i = 4; i < a.size(); ++i) {
    std::string w = a[i];
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (w == "FOR" && i + 1 < a.size()) cond = a[++i];
    else if (w == "UNIQUE") unique = true;
    else if (w == "DESCENDING") descending = true;
    else return usageError(usage);
  }
  Opened t;
  if (!openTable(a[1], t, true)) return 1;
  std::string fault;
  if (!t.index->addTag(a[2], a[3], cond, unique, descending, fault)) {
    std::cerr << "dbftool: index create: " << fault << '\n';
    return 1;
  }
  RuntimeError error;
  if (!t.index->flush(error)) {
    std::cerr << "dbftool: index create: " << error.messageLine() << '\n';
    return 1;
  }
  std::cout << "order " << t.index->tag(t.index->orderCount() - 1).name() << ": "
            << t.index->tag(t.index->orderCount() - 1).count() << " keys\n";
  return 0;
});

Command tags("tags", "tags TABLE", [](const Args& a) {
  if (a.size() != 1) return usageError("tags TABLE");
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
  if (a.size() != 2) return usageError("list TABLE TAG");
  Opened t;
  if (!openTable(a[0], t)) return 1;
  CdxTag* tag = t.index->find(a[1]);
  if (!tag) {
    std::cerr << "dbftool: no order " << a[1] << '\n';
    return 1;
  }
  OrderEntry e;
  for (bool ok = tag->first(e); ok; ok = tag->next(e))
    std::cout << e.recno << "\t" << keyText(tag->form(), e.key) << '\n';
  return t.index->damaged() ? reportFault(*t.index) : 0;
});

Command seek("seek", "seek TABLE TAG KEY", [](const Args& a) {
  if (a.size() != 3) return usageError("seek TABLE TAG KEY");
  Opened t;
  if (!openTable(a[0], t)) return 1;
  CdxTag* tag = t.index->find(a[1]);
  if (!tag) {
    std::cerr << "dbftool: no order " << a[1] << '\n';
    return 1;
  }
  Value v = a[2];
  switch (tag->keyType()) {
    case 'N': case 'I': case 'Y': v = std::strtod(a[2].c_str(), nullptr); break;
    case 'D': case 'T': v = dateFromDigits(a[2]); break;
    case 'L': v = !a[2].empty() && (a[2][0] == 'T' || a[2][0] == 't' || a[2] == ".T."); break;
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
  if (a.size() != 1) return usageError("check TABLE");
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
