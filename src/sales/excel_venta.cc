#include "sales/excel_venta.h"

#include "runtime/error.h"

namespace rukal {

const WorkbookTemplate& salesTemplate() {
  // The widths fall on the same column numbers as in the purchase workbook, whatever
  // headings stand there.
  static const WorkbookTemplate layout{
      "ventaAPP",
      "ventaapp",
      {
          {"Vou.Origen ", kAutoFit},
          {"Vou.Numero ", kAutoFit},
          {"Vou.Fecha ", kAutoFit},
          {"Doc ", 10},
          {"Numero ", 10},
          {"Fec.Doc ", 10},
          {"Fec.Venc.", 10},
          {"Codigo  ", 10},
          {"Valor Exp.  ", 10},
          {"B.Imponible ", kLeftAlone},
          {"Inafecto    ", 10},
          {"Exonerado   ", kLeftAlone},
          {"I.S.C.      ", kLeftAlone},
          {"IGV         ", 15},
          {"OTROS TRIB.", 10},
          {"Moneda ", kLeftAlone},
          {"TC   ", 10},
          {"Glosa", kAutoFit},
          {"Cta Ingreso   ", kAutoFit},
          {"Cta IGV       ", 30},
          {"Cta O. Trib.  ", kAutoFit},
          {"Cta x Cobrar  ", kAutoFit},
          {"C.Costo     ", kAutoFit},
          {"Presupuesto ", kAutoFit},
          {"R.Doc ", kAutoFit},
          {"R.numero  ", kAutoFit},
          {"R.Fecha  ", kAutoFit},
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

void EXCEL_VENTA(const Value&) {
  CallFrame frame("EXCEL_VENTA");
  runWorkbookTemplate(salesTemplate());
}

}  // namespace rukal
