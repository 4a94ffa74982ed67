// dbftool's commands on DBF tables: structure, dump, append-blank, set.
#include <cctype>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "data/table/record.h"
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

// The value of VALUE for a field, in the field's kind; a usage error when the text is
// none of that kind or the tool does not write that type.
Value valueArgument(const Field& f, const std::string& text) {
  switch (f.type) {
    case 'N': case 'F': case 'I': case 'Y': case 'B': return numberArgument(text, "VALUE for " + f.name);
    case 'D': {
      // Blanks clear the date; anything else must be one.
      if (text.find_first_not_of(' ') == std::string::npos) return Date{};
      Date d = CTOD(text);
      if (d.empty()) usageError("VALUE for " + f.name + " must be a date dd/mm/yyyy, not \"" + text + "\"");
      return d;
    }
    case 'L': {
      std::string w;
      for (char c : text) w += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (w == "T" || w == ".T." || w == "TRUE" || w == "Y") return true;
      if (w == "F" || w == ".F." || w == "FALSE" || w == "N") return false;
      usageError("VALUE for " + f.name + " must be T or F, not \"" + text + "\"");
    }
    case 'C': case 'V': return utf8ToCp437(text);
    default: usageError("FIELD " + f.name + " is of type " + std::string(1, f.type) + ", which this tool does not write");
  }
}

Command structure("structure", "structure TABLE", [](const Args& a) {
  if (a.size() != 1) return usageError("takes one TABLE");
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
  if (a.size() != 1) return usageError("takes one TABLE");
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
  if (a.empty() || a.size() > 2) return usageError("takes a TABLE and at most a COUNT");
  long count = a.size() == 2 ? wholeArgument(a[1], "COUNT", 1, 100000000) : 1;
  if (!openTable(a[0], true)) return 1;
  for (long i = 0; i < count; ++i) {
    if (!DBAPPEND()) return 1;
  }
  closeAlias("T");
  return 0;
});

Command set("set", "set TABLE RECNO FIELD VALUE", [](const Args& a) {
  if (a.size() != 4) return usageError("takes a TABLE, a RECNO, a FIELD and a VALUE");
  long recno = wholeArgument(a[1], "RECNO", 1, 0xFFFFFFFFL);
  if (!openTable(a[0], true)) return 1;
  Table* t = currentTable();
  if (recno > static_cast<long>(t->lastRec())) {
    return usageError("RECNO " + a[1] + ": the table has " + std::to_string(t->lastRec()) + " records");
  }
  int i = t->schema().find(a[2]);
  if (i < 0) return usageError("FIELD: the table has no field " + a[2]);
  const Field& f = t->schema().fields[i];
  Value v = valueArgument(f, a[3]);
  // A value that does not fit the field is refused before the table changes (the
  // layer would keep the overflow mark in the record).
  std::vector<uint8_t> scratch(t->schema().recordLength);
  blankRecord(t->schema(), scratch.data());
  if (writeField(t->schema(), f, scratch.data(), v) != WriteResult::Ok) {
    return usageError("VALUE " + a[3] + " does not fit " + f.name + " (" + std::string(1, f.type) + " " +
                      std::to_string(f.width) + "." + std::to_string(f.decimals) + ")");
  }
  t->goTo(static_cast<uint32_t>(recno));
  if (t->eof()) {
    std::cerr << "dbftool: cannot read record " << a[1] << '\n';
    return 1;
  }
  fieldPut(f.name, v);
  closeAlias("T");
  return 0;
});

}  // namespace
}  // namespace rukal::tool
