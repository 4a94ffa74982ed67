#include "purchases/excel_compra.h"

#include "runtime/error.h"

namespace rukal {

const WorkbookTemplate& purchaseTemplate() {
  static const WorkbookTemplate layout{
      "compraAPP",
      "compraAPP",
      {
          {"Vou.Origen ", kAutoFit},
          {"Vou.Numero ", kAutoFit},
          {"Vou.Fecha ", kAutoFit},
          {"Doc ", 10},
          {"Numero ", 10},
          {"Fec.Doc ", 10},
          {"Fec.Venc.", 10},
          {"Codigo  ", 10},
          {"B.I.O.G y E. (A) ", 10},
          {"B.I.O.G.y E. y NO GRA. (B) ", kLeftAlone},
          {"B.I.O.G.sin D.C.FIS(C) ", 10},
          {"AD. NO GRAV. ", kLeftAlone},
          {"I.S.C.   ", kLeftAlone},
          {"IGV (A)  ", 15},
          {"IGV (B)  ", 10},
          {"IGV (C)  ", kLeftAlone},
          {"OTROS TRIB.", 10},
          {"Moneda ", kAutoFit},
          {"TC   ", kAutoFit},
          {"Glosa", 30},
          {"Cta Gastos    ", kAutoFit},
          {"Cta IGV       ", kAutoFit},
          {"Cta O. Trib.  ", kAutoFit},
          {"Cta x Pagar   ", kAutoFit},
          {"C.Costo     ", kAutoFit},
          {"Presupuesto ", kAutoFit},
          {"R.Doc ", kAutoFit},
          {"R.numero  ", kAutoFit},
          {"R.Fecha  ", kAutoFit},
          {"D.Numero   ", kAutoFit},
          {"D.Fecha    ", kAutoFit},
          {"RUC        ", kAutoFit},
          {"R.Social", kAutoFit},
          {"Tipo", kAutoFit},
          {"Tip.Doc.Iden", kAutoFit},
          {"Medio de Pago", kAutoFit},
          {"Apellido 1   ", kAutoFit},
          {"Apellido 2   ", kAutoFit},
          {"Nombre       ", kAutoFit},
      }};
  return layout;
}

void EXCEL_COMPRA(const Value&) {
  CallFrame frame("EXCEL_COMPRA");
  runWorkbookTemplate(purchaseTemplate());
}

}  // namespace rukal
