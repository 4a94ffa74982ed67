#include "sales/u_venta.h"

#include "runtime/error.h"

namespace rukal {
namespace {

RegisterSpec makeSalesRegister() {
  RegisterSpec spec;
  spec.workbook = "ventaAPP";
  spec.alias = "ventaxls";
  spec.ledgerTag = "V";
  spec.fields = {"MESV",   "T",      "VOU",    "FECHA",  "DOC",    "NUMERO", "FECHAD", "FECHAV", "CODIGO",
                 "NETO",   "NETO2",  "NETO3",  "NETO4",  "NETO5",  "IGV",    "NETO6",  "MONEDA", "TC",
                 "GLOSA",  "CTAING", "CTAIMP", "CTAOTR", "CTATOT", "CC",     "PRE",    "RDOC",   "RNUM",
                 "RFEC",   "RUC",    "RS",     "TIPO",   "TDOCI",  "MPAGO",  "APE1",   "APE2",   "NOMBRE"};
  spec.lines = {
      // The receivable line, carrying the whole document.
      {"CTATOT", {"NETO", "NETO2", "NETO3", "NETO4", "NETO5", "IGV", "NETO6"}, true, false, {}},
      // The tax line, with its own placing of the detail amounts.
      {"CTAIMP",
       {"IGV"},
       false,
       false,
       {{"TL", "TL"},
        {"NETO", "NETO2"},
        {"NETO2", "NETO"},
        {"NETO5", "NETO4"},
        {"NETO6", "NETO3"},
        {"NETO7", "NETO6"},
        {"NETO8", "NETO5"},
        {"IGV", "IGV"},
        {"RTDOC", "RDOC"},
        {"RNUMERO", "RNUM"},
        {"RFECHA", "RFEC"}}},
      // The other-tax line, only with an account.
      {"CTAOTR", {"NETO6"}, false, true, {}},
      // The income line.
      {"CTAING", {"NETO", "NETO2", "NETO3", "NETO4", "NETO5"}, false, false, {{"CC", "CC"}, {"PRE", "PRE"}}},
  };
  return spec;
}

}  // namespace

const RegisterSpec& salesRegister() {
  static const RegisterSpec spec = makeSalesRegister();
  return spec;
}

void I_VENTA() {
  CallFrame frame("I_VENTA");
  importRegister(salesRegister());
}

}  // namespace rukal
