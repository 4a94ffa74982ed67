// dbftool's commands on DBF tables: structure, dump, append-blank, set.
#include <iostream>
#include <sstream>

#include "commands.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "runtime/codepage.h"
#include "runtime/dates.h"
#include "runtime/settings.h"

namespace rukal::tool {
namespace {

// Opens a table exclusive with the default driver (no index is touched) under the
// alias T; false with a message when it cannot be opened.
bool openTable(const std::string& path, bool withIndex = false) {
  SET(kSetDateFormat, std::string("dd/mm/yy"));
  SETCENTURY(std::string("on"));
  if (!DBUSEAREA(true, withIndex ? kCdxDriver : "", path, "T")) {
    std::cerr << "dbftool: cannot open " << path << (NETERR() ? " (in use elsewhere)" : "") << '\n';
    return false;
  }
  return true;
}

std::string valueText(const Value& v) {
  if (isNil(v)) return ".NULL.";
  if (const auto* s = std::get_if<std::string>(&v)) return cp437ToUtf8(*s);
  if (const auto* d = std::get_if<double>(&v)) {
    std::ostringstream out;
    out.precision(15);
    out << *d;
    return out.str();
  }
  if (const auto* d = std::get_if<Date>(&v)) return DTOC(*d);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? ".T." : ".F.";
  if (const auto* dt = std::get_if<DateTime>(&v)) {
    int s = dt->millis / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return DTOC(dt->date) + buf;
  }
  return "";
}

Command structure("structure", "structure TABLE", [](const Args& a) {
  if (a.size() != 1) return usageError("structure TABLE");
  if (!openTable(a[0])) return 1;
  Table* t = currentTable();
  std::cout << "version 0x" << std::hex << int(t->dbf().version()) << std::dec << "  records "
            << t->lastRec() << "  header " << t->dbf().headerLength() << "  record length "
            << t->schema().recordLength << '\n';
  for (const Field& f : t->schema().fields) {
    std::cout << f.name << ' ' << f.type << ' ' << f.width << ' ' << f.decimals;
    if (f.nullable()) std::cout << " null";
    if (f.autoincrement()) std::cout << " autoinc " << f.autoincNext;
    if (f.flags & kFieldSystem) std::cout << " system";
    std::cout << '\n';
  }
  return 0;
});

Command dump("dump", "dump TABLE", [](const Args& a) {
  if (a.size() != 1) return usageError("dump TABLE");
  if (!openTable(a[0])) return 1;
  Table* t = currentTable();
  SET(kSetDeleted, false);
  for (t->goTop(); !t->eof(); t->skip(1)) {
    std::cout << t->recno() << (t->deleted() ? " *" : "  ");
    for (const Field& f : t->schema().fields) {
      if (f.flags & kFieldSystem) continue;
      std::cout << " | " << valueText(t->get(f));
    }
    std::cout << '\n';
  }
  return 0;
});

Command appendBlank("append-blank", "append-blank TABLE [COUNT]", [](const Args& a) {
  if (a.empty() || a.size() > 2) return usageError("append-blank TABLE [COUNT]");
  long count = a.size() == 2 ? std::stol(a[1]) : 1;
  if (!openTable(a[0], true)) return 1;
  for (long i = 0; i < count; ++i) {
    if (!DBAPPEND()) return 1;
  }
  closeAlias("T");
  return 0;
});

Command set("set", "set TABLE RECNO FIELD VALUE", [](const Args& a) {
  if (a.size() != 4) return usageError("set TABLE RECNO FIELD VALUE");
  if (!openTable(a[0], true)) return 1;
  Table* t = currentTable();
  t->goTo(static_cast<uint32_t>(std::stoul(a[1])));
  if (t->eof()) {
    std::cerr << "dbftool: no record " << a[1] << '\n';
    return 1;
  }
  int i = t->schema().find(a[2]);
  if (i < 0) {
    std::cerr << "dbftool: no field " << a[2] << '\n';
    return 1;
  }
  const Field& f = t->schema().fields[i];
  Value v;
  switch (f.type) {
    case 'N': case 'F': case 'I': case 'Y': case 'B': v = std::stod(a[3]); break;
    case 'D': v = CTOD(a[3]); break;
    case 'L': v = a[3] == ".T." || a[3] == "T" || a[3] == "true"; break;
    default: v = utf8ToCp437(a[3]); break;
  }
  fieldPut(f.name, v);
  closeAlias("T");
  return 0;
});

}  // namespace
}  // namespace rukal::tool
