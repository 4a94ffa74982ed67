#include "data/companydata.h"

#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "platform/files.h"
#include "runtime/alert.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/variables.h"

namespace rukal {
namespace {

constexpr double kPause = 0.5;

// Opens one company table exclusive. A table that another program holds (the open
// fails quietly) is reported with Retry and Default, so that the user learns why and
// nothing goes on to act on an empty work area; answers whether the table is open.
bool openCompanyTable(const std::string& path, const std::string& alias, bool indexed) {
  while (true) {
    if (DBUSEAREA(true, indexed ? kCdxDriver : "", path, alias, false)) return true;
    if (!NETERR()) return false;  // the table layer has reported the failure already
    RuntimeError error{indexed ? "DBFCDX" : "DBFNTX", 1001, "Open error", path + ".dbf", kDosSharingViolation,
                       true, true};
    if (raiseError(error) != ErrorChoice::Retry) return false;
  }
}

// The retry loop that ADD_REC and REC_LOCK share: one attempt, then retries every half
// second for `seconds` (0: without end).
template <typename Attempt>
bool retry(double seconds, Attempt attempt) {
  if (attempt()) return true;
  bool forever = seconds == 0;
  while (forever || seconds > 0) {
    if (attempt()) return true;
    clock().pause(kPause);
    seconds -= kPause;
  }
  return false;
}

}  // namespace

void RUTAFILES(const std::string& cPath, CompanyLabelPort* parent) {
  CallFrame frame("RUTAFILES");
  ProgramVariables& vars = programVariables();
  vars.MRUTA = trimBlanks(cPath);
  for (const char* alias : kCompanyAliases) closeAlias(alias);

  // The exclusive-access test, on the folder passed in only.
  DBUSEAREA(true, "", joinPath(vars.MRUTA, "kvq_plan"), "plan", false);
  if (NETERR()) {
    MSGALERT("Este APP debe trabajar en forma exclusiva con los datos de la Empresa",
             "Los Usuarios salir de Varnelo...");
    vars.MRUTA = vars.MXRUTA;
  }
  closeAlias("plan");

  // The index-file check, on the folder the test left.
  if (!fileExists(joinPath(vars.MRUTA, "kvq_plan.cdx"))) {
    MSGALERT("Este APP debe trabajar con base de datos del Varnelo 1415");
    vars.MRUTA = vars.MXRUTA;
  }

  for (const char* name : {"kvq_plan", "kvq_pc", "kvq_vou", "kvq_tc"}) {
    std::string path = joinPath(vars.MRUTA, name);
    if (openCompanyTable(path, std::string(name).substr(4), true)) DBSETINDEX(path);
  }
  bool companyOpen = openCompanyTable(joinPath(vars.MRUTA, "kvq_var"), "var", false);
  vars.NOMCIA.clear();
  if (companyOpen) {
    Value name = fieldGet("VAR1");
    if (const std::string* text = std::get_if<std::string>(&name)) vars.NOMCIA = trimBlanks(*text);
  }
  if (parent) {
    CompanyLabel label;
    label.text = vars.NOMCIA;
    parent->addCompanyLabel(label);
  }
  vars.MRUTA.clear();
}

bool ADD_REC(double seconds) {
  return retry(seconds, [] {
    DBAPPEND();
    return !NETERR();
  });
}

bool REC_LOCK(double seconds) {
  return retry(seconds, [] { return RLOCK(); });
}

}  // namespace rukal
