#include "registers/register.h"

#include <ctime>
#include <map>
#include <optional>

#include "data/companydata.h"
#include "data/table/table.h"
#include "data/table/transaction.h"
#include "data/table/work_areas.h"
#include "platform/files.h"
#include "platform/spreadsheet/automation.h"
#include "runtime/alert.h"
#include "runtime/busy.h"
#include "runtime/error.h"
#include "runtime/program.h"
#include "runtime/termination.h"

namespace rukal {
namespace {

using Copies = std::map<std::string, Value, std::less<>>;

const Value& copy(const Copies& copies, const char* field) {
  static const Value nothing = Nil{};
  auto it = copies.find(field);
  return it == copies.end() ? nothing : it->second;
}

double amountOf(const Copies& copies, const char* field) {
  const double* n = std::get_if<double>(&copy(copies, field));
  return n ? *n : 0;
}

// Today's date and the time of day, from the local clock.
void stamp(Date& today, std::string& now) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  today = Date{julianDay(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  now = buf;
}

// Appends a record with ADD_REC(5). A refusal (possible only on a shared table) is
// reported; Retry tries again, Default gives up, and no field is written then.
bool appendFor(const char* alias) {
  while (!ADD_REC(5)) {
    Table* t = currentTable();
    RuntimeError error{t ? t->driver() : "DBFCDX", 1024, "Append lock failed", t ? t->path() : alias,
                       kDosSharingViolation, true, true};
    if (raiseError(error) != ErrorChoice::Retry) return false;
  }
  return true;
}

// The line-writing procedure, with vou selected. False when the line could not be
// appended (the posting stops there; an append that failed otherwise than for a lock
// has been reported and left the table at its end, where no field is written).
bool writeLine(const VoucherLine& line, const Copies& copies, bool swapSides) {
  double amount = 0;
  for (const char* field : line.amounts) amount += amountOf(copies, field);
  if (!appendFor("vou") || Eof()) return false;
  REC_LOCK(0);
  bool debit = line.debitNormally != swapSides;
  for (const char* field : {"MESV", "T", "VOU", "FECHA", "GLOSA"}) fieldPut(field, copy(copies, field));
  fieldPut("CUENTA", copy(copies, line.accountField));
  fieldPut("DEBE", debit ? amount : 0.0);
  fieldPut("HABER", debit ? 0.0 : amount);
  for (const char* field : {"MONEDA", "TC", "DOC", "NUMERO", "FECHAD", "FECHAV"}) fieldPut(field, copy(copies, field));
  fieldPut("RUT", copy(copies, "CODIGO"));
  for (const Placing& own : line.ownFields) fieldPut(own.vouField, copy(copies, own.stagingField));
  Date today;
  std::string now;
  stamp(today, now);
  fieldPut("AFECHA", today);
  fieldPut("AHORA", now);
  fieldPut("AUSER", std::string("APP"));
  DBUNLOCK();
  return true;
}

// The counterparty step: seek the code; append and fill the record when it is new.
bool counterpartyStep(const Copies& copies) {
  DBSELECTAREA("pc");
  std::string key;
  if (const std::string* code = std::get_if<std::string>(&copy(copies, "CODIGO"))) key = *code;
  if (key.size() < 11) key.append(11 - key.size(), ' ');
  if (DBSEEK(key)) return true;
  if (!appendFor("pc") || Eof()) return false;
  REC_LOCK(0);
  for (const Placing& p : counterpartyPlacing()) fieldPut(p.vouField, copy(copies, p.stagingField));
  return true;
}

// Reads the workbook's rows into the staging table, open and current. False when a
// row could not be staged (the failure has been reported): nothing may be posted from
// a staging table that lacks rows of the workbook.
bool stageRows(const RegisterSpec& spec, const std::string& path) {
  const auto columns = workbookColumns(spec);
  Table* staging = currentTable();
  uint64_t failures = staging->failures();
  auto app = createAutomationObject("Excel.Application");
  app->Workbooks().Open(path);
  Worksheet sheet = app->ActiveSheet();
  int last = sheet.UsedRange().Rows().Count();
  LongWork work;
  for (int row = 2; row <= last; ++row) {
    work.step();
    if (isNil(sheet.Cells(row, 1).Value())) break;
    Value first = sheet.Cells(row, 1).Value();
    if (const std::string* text = std::get_if<std::string>(&first); text && isEndMarker(*text)) break;
    DBAPPEND();
    for (size_t c = 0; c < columns.size(); ++c) {
      int column = static_cast<int>(c) + 1;
      if (isNil(sheet.Cells(row, column).Value())) continue;
      const auto& fields = columns[c];
      std::string text = cellText(sheet.Cells(row, column).Value(), fieldRule(fields.front()).numberClass);
      for (const char* field : fields) fieldPut(field, assignedValue(text, fieldRule(field).form));
    }
    if (staging->failures() != failures) break;
  }
  app->Quit();
  // The last row reaches the file before the posting reads the table.
  return staging->flush() && staging->failures() == failures;
}

// The company tables a posting writes, in the order they are committed.
constexpr const char* kPostedTables[] = {"vou", "pc"};

// Before the first voucher line: every table the posting writes is open and each of
// its orders can be kept current. Otherwise one error through the error report and
// nothing is posted.
bool readyToPost(std::vector<Table*>& tables) {
  tables.clear();
  for (const char* alias : kPostedTables) {
    Table* t = tableOf(alias);
    RuntimeError error;
    if (!t) {
      error = RuntimeError{"BASE", 1002, "Alias does not exist", alias == std::string("vou") ? "VOU" : "PC", 0, false,
                           true, "the company's table is not open (another program held it when the company was "
                                 "opened); nothing has been posted"};
    } else if (!t->canWrite(error)) {
      error.canRetry = false;
      error.canDefault = true;
      error.detail = (error.detail.empty() ? "" : error.detail + "; ") + "nothing has been posted";
    } else {
      tables.push_back(t);
      continue;
    }
    raiseError(error);  // Default: the posting does not begin
    return false;
  }
  // Nothing of an earlier write may become part of the run.
  for (Table* t : tables) {
    if (!t->commit()) return false;
  }
  return true;
}

uint64_t failuresOf(const std::vector<Table*>& tables) {
  uint64_t n = 0;
  for (Table* t : tables) n += t->failures();
  return n;
}

}  // namespace

FieldRule fieldRule(const std::string& field) {
  using A = Assignment;
  using N = NumberClass;
  constexpr FieldRule amount{'N', 17, 2, N::TwoDecimal, A::Number};
  constexpr FieldRule account{'C', 10, 0, N::Whole, A::AsIs};
  constexpr FieldRule code{'C', 10, 0, N::Whole, A::Capitals};
  constexpr FieldRule date{'D', 8, 0, N::TwoDecimal, A::Date};
  static const std::map<std::string, FieldRule, std::less<>> rules = {
      {"MESV", {'C', 2, 0, N::TwoDecimal, A::Month}}, {"T", {'C', 2, 0, N::TwoDigit, A::AsIs}},
      {"VOU", {'N', 4, 0, N::Whole, A::Number}},      {"FECHA", date},
      {"DOC", {'C', 2, 0, N::TwoDigit, A::AsIs}},     {"NUMERO", {'C', 20, 0, N::Whole, A::AsIs}},
      {"FECHAD", date},                               {"FECHAV", date},
      {"CODIGO", {'C', 11, 0, N::Whole, A::Capitals}}, {"NETO", amount},
      {"NETO2", amount},                              {"NETO3", amount},
      {"NETO4", amount},                              {"NETO5", amount},
      {"IGV", amount},                                {"NETO6", amount},
      {"NETO7", amount},                              {"NETO8", amount},
      {"MONEDA", {'C', 1, 0, N::TwoDecimal, A::Capitals}}, {"TC", {'N', 12, 7, N::SevenDecimal, A::Number}},
      {"GLOSA", {'C', 30, 0, N::TwoDecimal, A::AsIs}}, {"CTAGTO", account},
      {"CTAING", account},                            {"CTAIMP", account},
      {"CTAOTR", account},                            {"CTATOT", account},
      {"CC", code},                                   {"PRE", code},
      {"RDOC", {'C', 2, 0, N::TwoDigit, A::AsIs}},    {"RNUM", {'C', 20, 0, N::Whole, A::AsIs}},
      {"RFEC", date},                                 {"SNUMERO", {'C', 20, 0, N::Whole, A::AsIs}},
      {"SFECHA", date},                               {"RUC", {'C', 11, 0, N::Whole, A::AsIs}},
      {"RS", {'C', 40, 0, N::TwoDecimal, A::AsIs}},   {"TIPO", {'C', 1, 0, N::Whole, A::AsIs}},
      {"TDOCI", {'C', 1, 0, N::Whole, A::AsIs}},      {"MPAGO", {'C', 3, 0, N::Whole, A::AsIs}},
      {"APE1", {'C', 20, 0, N::TwoDecimal, A::AsIs}}, {"APE2", {'C', 20, 0, N::TwoDecimal, A::AsIs}},
      {"NOMBRE", {'C', 20, 0, N::TwoDecimal, A::AsIs}},
  };
  auto it = rules.find(field);
  return it == rules.end() ? FieldRule{'C', 10, 0, N::TwoDecimal, A::AsIs} : it->second;
}

std::vector<FieldRow> stagingStructure(const RegisterSpec& spec) {
  std::vector<FieldRow> rows;
  for (const char* name : spec.fields) {
    FieldRule f = fieldRule(name);
    rows.push_back({std::string(name), std::string(1, f.type), double(f.width), double(f.decimals)});
  }
  return rows;
}

std::vector<std::vector<const char*>> workbookColumns(const RegisterSpec& spec) {
  std::vector<std::vector<const char*>> columns;
  for (const char* field : spec.fields) {
    std::string name = field;
    if (name == "MESV") continue;
    columns.push_back({field});
    if (name == "FECHA") columns.back().push_back("MESV");
  }
  return columns;
}

const std::vector<Placing>& counterpartyPlacing() {
  static const std::vector<Placing> placing = {{"RUT", "CODIGO"}, {"CODIGO", "RUC"}, {"RS", "RS"},
                                               {"TIPO", "TIPO"},  {"TDOC", "TDOCI"},  {"APE1", "APE1"},
                                               {"APE2", "APE2"},  {"NOM1", "NOMBRE"}};
  return placing;
}

void importRegister(const RegisterSpec& spec) {
  // The working folder's absolute path and the bare name; the application adds the
  // extension. At the root this gives two separators in a row, as it always has.
  std::string path = joinPath(currentFolder(), spec.workbook);
  if (!fileExists(std::string(spec.workbook) + ".xls") && !fileExists(std::string(spec.workbook) + ".xlsx")) {
    MSGALERT("Primero ingresar data en Excel", "Alert");
    return;
  }
  closeAlias(spec.alias);
  // A staging table that could not be made anew is neither filled nor posted: the
  // file left by an earlier import holds rows that were posted already.
  if (!DBCREATE(spec.alias, stagingStructure(spec))) return;
  if (!DBUSEAREA(true, "", spec.alias, spec.alias, false)) return;
  if (!stageRows(spec, path)) return;
  postRegister(spec);
}

void postRegister(const RegisterSpec& spec) {
  DBSELECTAREA(spec.alias);
  Table* staging = currentTable();
  // Every staged row is on the disk before the first voucher line: whatever stops the
  // posting, the review shows every row of the workbook.
  if (!DBCOMMIT()) return;
  DBGOTOP();
  std::vector<Table*> posted;
  // One transaction for the run: vou and pc hold all of it or, after anything that
  // ends the program first, none of it.
  std::optional<Transaction> run;
  uint64_t failures = 0;
  bool stopped = false;
  std::optional<LongWork> work(std::in_place);
  try {
    while (!Eof()) {
      work->step();
      if (!run) {
        if (!readyToPost(posted)) return;
        failures = failuresOf(posted);
        run.emplace(posted);
      }
      // A document is posted whole or not at all: a stop takes back its lines.
      run->mark();
      Copies copies;
      for (const Field& f : staging->schema().fields) {
        if (f.name != "MPAGO") copies.emplace(f.name, staging->get(f));
      }
      copies["TL"] = std::string(spec.ledgerTag);
      const std::string* doc = std::get_if<std::string>(&copies["DOC"]);
      bool swapSides = doc && *doc == "07";
      DBSELECTAREA("vou");
      for (const VoucherLine& line : spec.lines) {
        if (line.onlyWithAccount) {
          const std::string* account = std::get_if<std::string>(&copy(copies, line.accountField));
          if (!account || *account == std::string(10, ' ')) continue;
        }
        // A refused or failed write stops the run at once, not once per line.
        if (!writeLine(line, copies, swapSides) || failuresOf(posted) != failures) {
          stopped = true;
          break;
        }
      }
      if (stopped || !counterpartyStep(copies) || failuresOf(posted) != failures) {
        stopped = true;
        break;
      }
      DBSELECTAREA(spec.alias);
      DBSKIP(1);
    }
    // The last record reaches its table before the commit; a write that fails there
    // stops the run as any other.
    for (Table* t : posted) {
      if (!stopped && (!t->flush() || failuresOf(posted) != failures)) stopped = true;
    }
  } catch (const ProgramEnd& end) {
    // Quit answered to an error of the run: what was written before it stays, whole
    // documents, committed before the program ends. A stop the system asked for: none
    // of the run stays.
    if (run && !end.stopSignal && run->takeBack(true)) run->commit(true);
    throw;
  }
  if (run) {
    // After a stop, the whole documents written before it stay (committed); the user
    // has been told why the run stopped.
    if (stopped) {
      if (run->takeBack()) run->commit();
      return;
    }
    if (!run->commit()) return;
  }
  // A stop asked for while the run was committed ends the program now, after it.
  pollTermination();
  DBSELECTAREA(spec.alias);
  work.reset();  // the long work is over before the closing box
  MSGALERT(" Proceso Terminado", " ");
}

}  // namespace rukal
