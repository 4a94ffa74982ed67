// dbftool make-demo DIR: the demo working folder that scripts/run starts the program
// in: a company list of three companies with their data folders, filled purchase and
// sales workbooks, the tile images, the picker's background and the user guide.
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "company_builder.h"
#include "platform/spreadsheet/automation.h"
#include "purchases/excel_compra.h"
#include "runtime/dates.h"
#include "sales/excel_venta.h"

namespace rukal::tool {
namespace {

namespace fs = std::filesystem;

const char* kSuppliers[][3] = {
    {"20100070970", "SUPERMERCADOS PERUANOS S.A.", "J"}, {"20331061655", "DISTRIBUIDORA NORTE S.A.C.", "J"},
    {"20512345678", "FERRETERIA EL MARTILLO E.I.R.L.", "J"}, {"10407896541", "QUISPE MAMANI ROSA", "N"},
    {"20600123457", "TRANSPORTES RAPIDOS S.A.C.", "J"},  {"20457896321", "IMPORTACIONES DEL PACIFICO S.A.", "J"},
};

// A filled register workbook: the template's headings, then `rows` documents of March
// 2024 and the end marker. Purchases and sales differ in their amount columns.
bool writeRegisterWorkbook(const fs::path& path, const std::vector<TemplateColumn>& headings, bool sales, int rows) {
  auto app = createAutomationObject("Excel.Application");
  Workbook book = app->Workbooks().Add();
  Worksheet sheet = book.Worksheets(1);
  for (size_t c = 0; c < headings.size(); ++c) sheet.Cells(1, int(c) + 1).setValue(std::string(headings[c].heading));
  for (int i = 0; i < rows; ++i) {
    int r = i + 2;
    auto set = [&](int c, const Value& v) { sheet.Cells(r, c).setValue(v); };
    const char* const* party = kSuppliers[i % 6];
    Date day{julianDay(2024, 3, 1 + (i * 3) % 28)};
    double base = 100.0 * (1 + (i * 37) % 50) + (i % 4) * 0.25;
    double igv = roundHalfAway(base * 0.18, 2);
    bool note = i % 9 == 8;
    set(1, std::string(sales ? "05" : "02"));
    set(2, double(101 + i));
    set(3, day);
    set(4, std::string(note ? "07" : "01"));
    set(5, std::string(sales ? "F002-" : "F001-") + std::to_string(1000 + i));
    set(6, day);
    set(7, Date{day.julian + 30});
    set(8, std::string(party[0]));
    set(9, base);
    if (sales) {
      set(14, igv);                       // IGV
      set(16, std::string("S"));          // Moneda
      set(17, 3.7215);                    // TC
      set(18, std::string(note ? "NOTA DE CREDITO" : "VENTA DE MERCADERIA"));
      set(19, std::string("701101"));     // Cta Ingreso
      set(20, std::string("401111"));     // Cta IGV
      set(22, std::string("121201"));     // Cta x Cobrar
      set(23, std::string("VTA"));        // C.Costo
      set(28, std::string(party[0]));     // RUC
      set(29, std::string(party[1]));     // R.Social
      set(30, std::string(party[2]));     // Tipo
      set(31, std::string(party[2][0] == 'N' ? "1" : "6"));
    } else {
      set(14, igv);                       // IGV (A)
      if (i % 5 == 0) set(17, 12.5);      // OTROS TRIB.
      set(18, std::string("S"));          // Moneda
      set(19, 3.7215);                    // TC
      set(20, std::string(note ? "NOTA DE CREDITO RECIBIDA" : "COMPRA DE MERCADERIA"));
      set(21, std::string("601101"));     // Cta Gastos
      set(22, std::string("401111"));     // Cta IGV
      if (i % 5 == 0) set(23, std::string("401890"));  // Cta O. Trib.
      set(24, std::string("421201"));     // Cta x Pagar
      set(25, std::string("ADM"));        // C.Costo
      set(32, std::string(party[0]));     // RUC
      set(33, std::string(party[1]));     // R.Social
      set(34, std::string(party[2]));     // Tipo
      set(35, std::string(party[2][0] == 'N' ? "1" : "6"));
    }
  }
  sheet.Cells(rows + 2, 1).setValue(std::string("FIN"));
  book.SaveAs(path.string());
  app->Quit();
  return true;
}

Command makeDemo("make-demo", "make-demo DIR", [](const Args& a) {
  if (a.size() != 1) return usageError("takes one DIR");
  const fs::path dir = a[0];
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct Company {
    const char* code;
    const char* name;
    const char* folder;
    fixtures::CompanySize size;
  } companies[] = {
      {"001", "COMERCIAL ANDINA S.A.C.", "cia01", {320, 240, 900, 90}},
      {"002", "INVERSIONES DEL SUR S.A.", "cia02", {260, 180, 600, 60}},
      {"003", "SERVICIOS GENERALES LIMA E.I.R.L.", "cia03", {200, 120, 400, 30}},
  };
  std::vector<fixtures::CompanyEntry> list;
  std::string fault;
  for (const Company& c : companies) {
    if (!fixtures::makeCompany((dir / c.folder).string(), c.name, c.size, fault)) {
      std::cerr << "dbftool: " << fault << '\n';
      return 1;
    }
    // Folders relative to the working folder, as the accounting system's list allows.
    list.push_back({c.code, c.name, c.folder});
  }
  if (!fixtures::makeCompanyList(dir.string(), list, fault)) {
    std::cerr << "dbftool: " << fault << '\n';
    return 1;
  }
  // The two registers' workbooks, filled and ready to import.
  writeRegisterWorkbook(dir / "compraAPP", purchaseTemplate().columns, false, 24);
  writeRegisterWorkbook(dir / "ventaAPP", salesTemplate().columns, true, 18);
  // The images of the tiles and the picker, and the user guide, drawn by the project.
  for (const auto& entry : fs::directory_iterator(fs::path(RUKAL_RESOURCES_DIR) / "demo", ec)) {
    fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::cerr << "dbftool: cannot copy " << entry.path() << ": " << ec.message() << '\n';
      return 1;
    }
  }
  return 0;
});

}  // namespace
}  // namespace rukal::tool
