// The table operations the program calls, under its own names: numbered work areas
// holding open tables under aliases, the current work area, and the one program-wide
// sharing-failure status. Failures other than sharing go to the error report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/table/schema.h"
#include "runtime/value.h"

namespace rukal {

class Table;

// Driver names as the program passes them: "" (the default driver) or "dbfcdx".
inline constexpr const char* kCdxDriver = "dbfcdx";

// DBUSEAREA(new area, driver, file, alias, shared, read-only): opens a table in the
// lowest free work area, which becomes current (and stays current, empty, when the open
// fails). `shared` omitted follows the exclusive-by-default setting. Answers true when
// the table is open; the program tests NETERR() instead.
bool DBUSEAREA(bool newArea, const std::string& driver, const std::string& file, const std::string& alias,
               std::optional<bool> shared = std::nullopt, bool readOnly = false);

// DBCLOSEAREA(): closes the table of the current work area (nothing in an empty one):
// its record written, its changes committed durably, its files released.
void DBCLOSEAREA();

// DBCOMMIT(): commits the current work area's table (data/table/commit.h): what it has
// written reaches its header and index files as one durable step, so that a crash or a
// power cut after it loses nothing of it. In a transaction (transaction.h) only the
// current record is written. False when the commit failed (raised and answered with
// Default).
bool DBCOMMIT();

// (alias)->(DBCLOSEAREA()): closes the table open under the alias, if any; the current
// work area stays as it was. An unknown alias does nothing and raises nothing.
void closeAlias(const std::string& alias);

// DBSELECTAREA(text): a text beginning with a digit (after blanks) selects that work
// area number; any other text an alias ("Alias does not exist" when none has it).
void DBSELECTAREA(const std::string& text);

// The number of the current work area.
int currentArea();

// The table of the current work area, or of the alias; null when none.
Table* currentTable();
Table* tableOf(const std::string& alias);

// DBGOTOP(), DBSKIP(n), EOF(): the current work area, in the controlling order.
void DBGOTOP();
void DBSKIP(long n = 1);
bool Eof();  // EOF() in the program; EOF is a macro of <cstdio>

// DBAPPEND(): a blank record appended and made current; true when appended.
bool DBAPPEND();

// NETERR(): the sharing-failure status.
bool NETERR();

// RLOCK() and DBUNLOCK() on the current work area.
bool RLOCK();
void DBUNLOCK();

// Field read and write by name on the current work area's current record, and read
// through an alias without changing the current work area.
Value fieldGet(std::string_view name);
void fieldPut(std::string_view name, const Value& value);
Value aliasFieldGet(const std::string& alias, std::string_view name);

// One row of a DBCREATE field list: {name, type, width, decimals}, each a value so that
// a malformed row can be told ("Argument error").
struct FieldRow {
  Value name, type, width, decimals;
};

// DBCREATE(file, fields): creates a table with the default driver and closes it again.
bool DBCREATE(const std::string& file, const std::vector<FieldRow>& fields);

// DBSETINDEX(file): attaches an index file to the current table.
void DBSETINDEX(const std::string& file);

// DBSEEK(key) on the controlling order, soft seek as the setting says; FOUND().
bool DBSEEK(const Value& key);
bool FOUND();

// Closes every open table, writing changed records and committing (the program's
// end). With `quiet` a failure is only written to error.log. A ProgramEnd answered
// while one table closes is thrown after every other has been closed.
void closeAllTables(bool quiet = false);

}  // namespace rukal
