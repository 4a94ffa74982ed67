/*
 * Keeps the open tables in numbered work areas held by one function-local static, with a current
 * area number that most commands act on, and implements the database commands over them. The first
 * open registers, once, a program-end hook that closes every table and a reporter that lists them
 * in error.log. Open failures whose DOS code is a sharing violation or access denial set the flag
 * NETERR reports and fail without raising; other failures are raised and loop while answered
 * Retry. Aliases are stored in upper case and matched without regard to case.
 */
#include "data/table/work_areas.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <map>
#include <memory>

#include "data/table/table.h"
#include "platform/files.h"
#include "runtime/error.h"
#include "runtime/program.h"
#include "runtime/settings.h"
#include "runtime/termination.h"
#include "runtime/text.h"

namespace rukal {
namespace {

// current may name an area with no table in it; netErr is what NETERR answers; hooked keeps the
// program-end registration to one.
struct Areas {
  std::map<int, std::unique_ptr<Table>> tables;
  int current = 1;
  bool netErr = false;
  bool hooked = false;
};

Areas& areas() {
  static Areas a;
  return a;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool sameAlias(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Answers 0 when no table has the alias; area numbers start at 1, so 0 is never a key of tables.
int areaOf(const std::string& alias) {
  for (const auto& [number, table] : areas().tables) {
    if (sameAlias(table->alias(), alias)) return number;
  }
  return 0;
}

// Puts the open tables into error.log and closes them when the program ends.
void hookProgramEnd() {
  // Only the first call registers; the hook passes endRequested() as close's quiet flag.
  if (areas().hooked) return;
  areas().hooked = true;
  atProgramEnd([] { closeAllTables(endRequested()); });
  addStateReporter("Open tables", [] {
    std::string text;
    for (const auto& [number, table] : areas().tables) {
      text += "   " + std::to_string(number) + (number == areas().current ? " (current) " : " ") +
              table->describe() + "\n";
    }
    if (text.empty()) text = "   none\n";
    text += "   current work area: " + std::to_string(areas().current) + "\n";
    return text;
  });
}

void notInUse(const char* operation) {
  raiseError(RuntimeError{"DBCMD", 2001, "Workarea not in use", operation, 0, false, false});
}

// Raises when the current area holds no table and answers null then, so every caller must check
// the result.
Table* requireTable(const char* operation) {
  Table* table = currentTable();
  if (!table) notInUse(operation);
  return table;
}

// The field of that name in the current table; raises "Variable does not exist" (Retry
// looks again) and answers null when there is none.
const Field* requireField(std::string_view name, Table*& table) {
  // Each pass looks up the current table again, so a Retry handler that selects another area or
  // opens a table is seen.
  while (true) {
    table = currentTable();
    if (table) {
      int i = table->schema().find(name);
      if (i >= 0) return &table->schema().fields[i];
    }
    raiseError(RuntimeError{"BASE", 1003, "Variable does not exist", upper(trimBlanks(std::string(name))), 0, true, false});
  }
}

bool quietRefusal(int dos) { return dos == kDosSharingViolation || dos == kDosAccessDenied; }

std::string withExtension(const std::string& file, const char* extension) {
  return hasExtension(file) ? file : file + extension;
}

// Opens the table's own CDX file when one exists. False when the open must fail.
bool openStructuralIndex(Table& table, ShareMode mode) {
  std::string dbfPath = table.path();
  std::string base = baseName(dbfPath);
  size_t dot = base.find_last_of('.');
  std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  std::string folder = folderName(dbfPath);
  // For example "/data/sales.dbf" gives "/data/sales.cdx", "sales.dbf" with no folder gives
  // "sales.cdx", and a folder of "/" gives "/sales.cdx" rather than "//sales.cdx".
  std::string cdxPath = (folder.empty() ? "" : (folder == "/" ? "/" : folder + "/")) + stem + ".cdx";
  if (!fileExists(cdxPath)) return true;
  while (true) {
    int dos = 0;
    RuntimeError error;
    auto index = openCdx(resolveFile(cdxPath), mode, table.schema(), dos, error, &table.dbf());
    if (index) {
      table.addIndex(std::move(index));
      return true;
    }
    // A DOS code replaces whatever openCdx put in error with an Open error; with code 0 the error
    // openCdx filled in is raised as it is.
    if (dos != 0) {
      if (quietRefusal(dos)) {
        areas().netErr = true;
        return false;
      }
      error = RuntimeError{"DBFCDX", 1003, "Open error", cdxPath, dos, true, true};
    }
    if (raiseError(error) != ErrorChoice::Retry) return false;
  }
}

}  // namespace

bool DBUSEAREA(bool newArea, const std::string& driver, const std::string& file, const std::string& alias,
               std::optional<bool> shared, bool /*readOnly*/) {
  pollTermination();
  CallFrame frame("DBUSEAREA");
  hookProgramEnd();
  Areas& a = areas();
  // The lowest free number is taken: with areas 1, 2 and 4 in use the new table goes to 3.
  if (newArea) {
    int n = 1;
    while (a.tables.count(n)) ++n;
    a.current = n;
  } else if (a.tables.count(a.current)) {
    // Reusing the current area closes its table first; that close's errors, ProgramEnd among them,
    // reach the caller.
    DBCLOSEAREA();
  }
  a.netErr = false;
  // Any driver name other than kCdxDriver, after trimming and ignoring case, opens as DBFNTX.
  bool cdx = ::strcasecmp(trimBlanks(driver).c_str(), kCdxDriver) == 0;
  std::string driverName = cdx ? "DBFCDX" : "DBFNTX";
  std::string path = withExtension(folderFromText(trimBlanks(file)), ".dbf");
  // An explicit shared argument wins; without one settings().exclusive decides.
  ShareMode mode = shared.value_or(!settings().exclusive) ? ShareMode::Shared : ShareMode::Exclusive;

  std::unique_ptr<DbfFile> dbf;
  while (!dbf) {
    int dos = 0;
    RuntimeError error;
    dbf = DbfFile::open(path, mode, driverName, dos, error);
    if (dbf) break;
    if (dos != 0) {
      if (quietRefusal(dos)) {
        a.netErr = true;
        return false;
      }
      error = RuntimeError{driverName, 1001, "Open error", path, dos, true, true};
    }
    if (raiseError(error) != ErrorChoice::Retry) return false;
  }

  std::string name = trimBlanks(alias);
  // With no alias the file's name without extension is used: "/data/sales.dbf" becomes "SALES".
  if (name.empty()) {
    name = baseName(path);
    name = name.substr(0, name.find_last_of('.'));
  }
  name = upper(name);
  if (areaOf(name) != 0) {
    // The opened file is released as dbf goes out of scope on this return.
    raiseError(RuntimeError{"DBCMD", 1011, "Alias already in use", name, 0, false, true});
    return false;
  }
  auto table = std::make_unique<Table>(std::move(dbf), name, driverName);
  // No controlling order is set when the structural index opens, so the goTop below moves in
  // record-number order; on failure the table is destroyed without entering an area.
  if (cdx && !openStructuralIndex(*table, mode)) return false;
  Table* t = table.get();
  a.tables[a.current] = std::move(table);
  t->goTop();
  return true;
}

void DBCLOSEAREA() {
  auto it = areas().tables.find(areas().current);
  if (it == areas().tables.end()) return;
  // The table leaves the map before close runs, so that when close throws the area is already
  // empty and the table is still destroyed as the unique_ptr goes out of scope.
  auto table = std::move(it->second);
  areas().tables.erase(it);
  table->close();  // its errors reach the caller, the program's end among them
}

bool DBCOMMIT() {
  CallFrame frame("DBCOMMIT");
  Table* t = requireTable("DBCOMMIT");
  return t && t->commit();
}

void closeAlias(const std::string& alias) {
  int n = areaOf(trimBlanks(alias));
  if (n == 0) return;
  // Closing works only on the current area, so the alias's area is made current for the call and
  // the previous number put back.
  int previous = areas().current;
  areas().current = n;
  DBCLOSEAREA();
  areas().current = previous;
}

void DBSELECTAREA(const std::string& text) {
  std::string t = trimBlanks(text);
  // Leading digits are read up to the first other character ("12abc" selects 12); the n > 100000
  // test stops the sum before it can overflow an int.
  if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) {
    int n = 0;
    for (char c : t) {
      if (!std::isdigit(static_cast<unsigned char>(c)) || n > 100000) break;
      n = n * 10 + (c - '0');
    }
    // Work area 0 means the lowest free one.
    if (n == 0) {
      n = 1;
      while (areas().tables.count(n)) ++n;
    }
    areas().current = n;
    return;
  }
  // Retry searches for the alias again, so a handler that opens it lets the select go on.
  while (true) {
    int n = areaOf(t);
    if (n != 0) {
      areas().current = n;
      return;
    }
    raiseError(RuntimeError{"BASE", 1002, "Alias does not exist", upper(t), 0, true, false});
  }
}

int currentArea() { return areas().current; }

Table* currentTable() {
  auto it = areas().tables.find(areas().current);
  return it == areas().tables.end() ? nullptr : it->second.get();
}

Table* tableOf(const std::string& alias) {
  int n = areaOf(trimBlanks(alias));
  return n == 0 ? nullptr : areas().tables[n].get();
}

void DBGOTOP() {
  pollTermination();
  if (Table* t = requireTable("DBGOTOP")) t->goTop();
}

void DBSKIP(long n) {
  pollTermination();
  if (Table* t = requireTable("DBSKIP")) t->skip(n);
}

// True when the current area holds no table.
bool Eof() {
  Table* t = currentTable();
  return t == nullptr || t->eof();
}

bool DBAPPEND() {
  pollTermination();
  // Cleared first so NETERR reflects only this append; it is set again only on a lock failure.
  areas().netErr = false;
  Table* t = requireTable("DBAPPEND");
  if (!t) return false;
  bool lockFailure = false;
  bool ok = t->append(lockFailure);
  if (lockFailure) areas().netErr = true;
  return ok;
}

bool NETERR() { return areas().netErr; }

bool RLOCK() {
  Table* t = requireTable("RLOCK");
  return t && t->lock();
}

void DBUNLOCK() {
  if (Table* t = currentTable()) t->unlock();
}

Value fieldGet(std::string_view name) {
  Table* table = nullptr;
  const Field* field = requireField(name, table);
  return table->get(*field);
}

void fieldPut(std::string_view name, const Value& value) {
  pollTermination();
  Table* table = nullptr;
  const Field* field = requireField(name, table);
  // Refused has been raised by put already; Overflow and TypeMismatch are raised here with the
  // field's name.
  switch (table->put(*field, value)) {
    case WriteResult::Ok:
    case WriteResult::Refused: return;
    case WriteResult::Overflow:
      raiseError(RuntimeError{table->driver(), 1021, "Data width error", field->name, 0, false, true});
      return;
    case WriteResult::TypeMismatch:
      raiseError(RuntimeError{table->driver(), 1020, "Data type error", field->name, 0, false, true});
      return;
  }
}

Value aliasFieldGet(const std::string& alias, std::string_view name) {
  while (true) {
    Table* t = tableOf(alias);
    if (t) break;
    raiseError(RuntimeError{"BASE", 1002, "Alias does not exist", upper(trimBlanks(alias)), 0, true, false});
  }
  // The alias's area is made current only for fieldGet, and the previous area is put back on both
  // the normal and the exception path.
  int previous = areas().current;
  areas().current = areaOf(trimBlanks(alias));
  Value v;
  try {
    v = fieldGet(name);
  } catch (...) {
    areas().current = previous;
    throw;
  }
  areas().current = previous;
  return v;
}

bool DBCREATE(const std::string& file, const std::vector<FieldRow>& rows) {
  CallFrame frame("DBCREATE");
  std::vector<Field> fields;
  for (const FieldRow& row : rows) {
    const std::string* name = std::get_if<std::string>(&row.name);
    const std::string* type = std::get_if<std::string>(&row.type);
    const double* width = std::get_if<double>(&row.width);
    const double* decimals = std::get_if<double>(&row.decimals);
    // Every row needs a non-blank string name and type and numeric width and decimals; anything
    // else is an Argument error that cannot be retried.
    if (!name || !type || !width || !decimals || trimBlanks(*name).empty() || trimBlanks(*type).empty()) {
      raiseError(RuntimeError{"DBCMD", 1014, "Argument error", "DBCREATE", 0, false, false});
      return false;
    }
    // A width or decimals that is no whole number of a byte's range is kept as -1, which
    // no field can have; createFault below refuses it.
    auto whole = [](double v) { return v >= 0 && v <= 255 && v == std::floor(v) ? static_cast<int>(v) : -1; };
    Field f;
    // Names are trimmed, upper-cased and cut to 10 characters; the type is the first character of
    // the trimmed, upper-cased text.
    f.name = upper(trimBlanks(*name)).substr(0, 10);
    f.type = upper(trimBlanks(*type))[0];
    f.width = whole(*width);
    f.decimals = whole(*decimals);
    // Date and logical widths are fixed at 8 and 1, whatever width the row gave.
    if (f.type == 'D') f.width = 8;
    if (f.type == 'L') f.width = 1;
    fields.push_back(f);
  }
  std::string path = withExtension(folderFromText(trimBlanks(file)), ".dbf");
  // A well-formed list that no table can hold (a width or type the open would refuse)
  // is refused as the create, before any file is touched; trying again cannot help.
  if (!createFault(fields).empty()) {
    raiseError(RuntimeError{"DBFNTX", 1004, "Create error", path, 0, false, true});
    return false;
  }
  while (true) {
    int dos = 0;
    auto dbf = DbfFile::create(path, fields, dos);
    if (dbf) return true;  // closed again as it goes
    RuntimeError error{"DBFNTX", 1004, "Create error", path, dos, true, true};
    if (raiseError(error) != ErrorChoice::Retry) return false;
  }
}

void DBSETINDEX(const std::string& file) {
  CallFrame frame("DBSETINDEX");
  areas().netErr = false;
  Table* t = requireTable("DBSETINDEX");
  if (!t) return;
  std::string path = withExtension(folderFromText(trimBlanks(file)), ".cdx");
  std::string wantedBase = baseName(path);
  std::string wantedFolder = folderName(path);
  // An index file already open under the same base name, matched without regard to case, in the
  // same folder is not opened again; it only supplies the controlling order when the table has
  // none.
  for (size_t i = 0; i < t->indexCount(); ++i) {
    const std::string& open = t->index(i).path();
    bool sameName = ::strcasecmp(baseName(open).c_str(), wantedBase.c_str()) == 0;
    // A path with no folder matches an open file in any folder.
    bool sameFolder = wantedFolder.empty() || folderName(resolveFile(path)) == folderName(open) ||
                      folderName(path) == folderName(open);
    if (sameName && sameFolder) {
      if (!t->controlling() && t->index(i).orderCount() > 0) {
        t->setControlling(&t->index(i).order(0));
        t->goTop();
      }
      return;
    }
  }
  ShareMode mode = t->shared() ? ShareMode::Shared : ShareMode::Exclusive;
  while (true) {
    int dos = 0;
    RuntimeError error;
    std::string resolved = resolveFile(path);
    std::unique_ptr<IndexFile> index;
    if (fileExists(resolved)) {
      // A file too short for the compound header is no index.
      int probe = 0;
      // The file is opened once only to read its size and closed by raw.reset() before openCdx
      // opens it again.
      auto raw = SharedFile::open(resolved, mode, probe);
      uint64_t size = 0;
      if (!raw) {
        dos = probe;
      } else if (!raw->size(size)) {
        error = RuntimeError{t->driver(), 1010, "Read error", path, kDosReadFault, true, true,
                             "the index file's size could not be read"};
      } else if (size <= 1024) {
        error = RuntimeError{t->driver(), 1012, "Corruption detected", path, 0, false, true};
      } else {
        raw.reset();
        index = openCdx(resolved, mode, t->schema(), dos, error, &t->dbf());
      }
    } else {
      dos = dosErrorFromErrno(ENOENT, resolved);
    }
    if (index) {
      // The first order is taken before addIndex moves the index away.
      Order* first = index->orderCount() > 0 ? &index->order(0) : nullptr;
      t->addIndex(std::move(index));
      if (!t->controlling() && first) {
        t->setControlling(first);
        t->goTop();
      }
      return;
    }
    if (dos != 0) {
      if (quietRefusal(dos)) {
        areas().netErr = true;
        return;
      }
      error = RuntimeError{t->driver(), 1003, "Open error", path, dos, true, true};
    }
    if (raiseError(error) != ErrorChoice::Retry) return;
  }
}

bool DBSEEK(const Value& key) {
  pollTermination();
  CallFrame frame("DBSEEK");
  Table* t = requireTable("DBSEEK");
  if (!t) return false;
  // The current record reaches the file and the orders first.
  if (!t->flush()) return false;
  if (!t->controlling()) {
    raiseError(RuntimeError{t->driver(), 1201, "Workarea not indexed", "", 0, false, true});
    return false;
  }
  std::string bytes;
  // The order turns the value into its key bytes; a value it cannot turn into a key is a Data type
  // error.
  if (!t->controlling()->seekKey(key, bytes)) {
    raiseError(RuntimeError{t->driver(), 1020, "Data type error", "DBSEEK", 0, false, true});
    return false;
  }
  return t->seek(bytes);
}

bool FOUND() {
  Table* t = currentTable();
  return t != nullptr && t->found();
}

void closeAllTables(bool quiet) {
  // Quit answered while one table closes still closes every other; the end is thrown
  // once all are closed.
  std::optional<ProgramEnd> end;
  auto& tables = areas().tables;
  // The first table is taken out of the map before it is closed, so the loop ends even when a
  // close throws; the first ProgramEnd is kept, the tables after it close quietly, and it is
  // thrown once the map is empty.
  while (!tables.empty()) {
    auto it = tables.begin();
    auto table = std::move(it->second);
    tables.erase(it);
    try {
      table->close(quiet || end.has_value());
    } catch (const ProgramEnd& e) {
      if (!end) end = e;
    }
  }
  if (end) throw *end;
}

}  // namespace rukal
