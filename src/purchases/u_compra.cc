#include "purchases/u_compra.h"

#include "runtime/error.h"

namespace rukal {
namespace {

RegisterSpec makePurchaseRegister() {
  RegisterSpec spec;
  spec.workbook = "compraAPP";
  spec.alias = "compraxls";
  spec.ledgerTag = "C";
  spec.fields = {"MESV",   "T",      "VOU",    "FECHA",   "DOC",    "NUMERO", "FECHAD", "FECHAV",
                 "CODIGO", "NETO",   "NETO2",  "NETO3",   "NETO4",  "NETO5",  "IGV",    "NETO6",
                 "NETO7",  "NETO8",  "MONEDA", "TC",      "GLOSA",  "CTAGTO", "CTAIMP", "CTAOTR",
                 "CTATOT", "CC",     "PRE",    "RDOC",    "RNUM",   "RFEC",   "SNUMERO", "SFECHA",
                 "RUC",    "RS",     "TIPO",   "TDOCI",   "MPAGO",  "APE1",   "APE2",   "NOMBRE"};
  spec.lines = {
      // The expense line.
      {"CTAGTO", {"NETO", "NETO2", "NETO3", "NETO4", "NETO5"}, true, false, {{"CC", "CC"}, {"PRE", "PRE"}}},
      // The tax line, with its detail amounts.
      {"CTAIMP",
       {"IGV", "NETO6", "NETO7"},
       true,
       false,
       {{"TL", "TL"},
        {"NETO", "NETO"},
        {"NETO2", "NETO2"},
        {"NETO3", "NETO6"},
        {"NETO4", "NETO7"},
        {"NETO5", "NETO3"},
        {"NETO6", "NETO4"},
        {"NETO7", "NETO8"},
        {"NETO8", "NETO5"},
        {"IGV", "IGV"},
        {"RTDOC", "RDOC"},
        {"RNUMERO", "RNUM"},
        {"RFECHA", "RFEC"},
        {"SNUMERO", "SNUMERO"},
        {"SFECHA", "SFECHA"}}},
      // The other-tax line, only with an account.
      {"CTAOTR", {"NETO8"}, true, true, {}},
      // The total line.
      {"CTATOT",
       {"NETO", "NETO2", "NETO3", "NETO4", "NETO5", "IGV", "NETO6", "NETO7", "NETO8"},
       false,
       false,
       {}},
  };
  return spec;
}

}  // namespace

const RegisterSpec& purchaseRegister() {
  static const RegisterSpec spec = makePurchaseRegister();
  return spec;
}

void I_COMPRA() {
  CallFrame frame("I_COMPRA");
  importRegister(purchaseRegister());
}

}  // namespace rukal
