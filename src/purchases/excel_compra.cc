#include "purchases/excel_compra.h"

#include "platform/files.h"
#include "platform/spreadsheet/automation.h"
#include "platform/spreadsheet/cell_address.h"
#include "platform/spreadsheet/workbook_lookup.h"
#include "runtime/error.h"

namespace rukal {
namespace {

class NoWindow : public OwnerWindowPort {
 public:
  const void* activeWindow() override { return nullptr; }
};

NoWindow noWindow;
OwnerWindowPort* currentOwner = &noWindow;

}  // namespace

OwnerWindowPort& ownerWindow() { return *currentOwner; }

OwnerWindowPort* setOwnerWindowPort(OwnerWindowPort* port) {
  OwnerWindowPort* old = currentOwner == &noWindow ? nullptr : currentOwner;
  currentOwner = port ? port : &noWindow;
  return old;
}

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

void runWorkbookTemplate(const WorkbookTemplate& layout) {
  // The owner is taken before any automation, so that it is the program's own window.
  const void* owner = ownerWindow().activeWindow();
  (void)owner;  // the desktop's open shows nothing of its own to parent
  std::string folder = currentFolder();
  std::string base = joinPath(folder, layout.baseName);
  if (!fileExists(base + ".xlsx") && !fileExists(base + ".xls")) {
    auto app = createAutomationObject("excel.application");
    Workbook book = app->Workbooks().Add();
    Worksheet sheet = book.Worksheets(1);
    for (size_t i = 0; i < layout.columns.size(); ++i)
      sheet.Range(columnLetters(static_cast<int>(i) + 1) + "1").setValue(std::string(layout.columns[i].heading));
    for (size_t i = 0; i < layout.columns.size(); ++i) {
      double width = layout.columns[i].width;
      if (width == kLeftAlone) continue;
      SheetColumn column = sheet.Columns(static_cast<int>(i) + 1);
      if (width == kAutoFit) column.AutoFit();
      else column.setColumnWidth(width);
    }
    // No extension: the application stores its default format, .xlsx.
    book.SaveAs(base);
    app->setVisible(true);
    app->Quit();
  }
  startSpreadsheetProgram(layout.startName);
}

void EXCEL_COMPRA(const Value&) {
  CallFrame frame("EXCEL_COMPRA");
  runWorkbookTemplate(purchaseTemplate());
}

}  // namespace rukal
