// registertool template purchases|sales DIR: runs EXCEL_COMPRA or EXCEL_VENTA with DIR
// as the working folder, and prints what the desktop was asked to open instead of
// opening it. Run-time errors are printed by the tools' main and end the run.
#include <unistd.h>

#include <iostream>

#include "commands.h"
#include "platform/desktop.h"
#include "purchases/excel_compra.h"
#include "sales/excel_venta.h"

namespace rukal::tool {
namespace {

class PrintingDesktop : public DesktopPort {
 public:
  void open(const std::string& target) override { std::cout << "open: " << target << std::endl; }
};

Command templateCommand("template", "template purchases|sales DIR", [](const Args& a) {
  if (a.size() != 2) return usageError("takes purchases or sales and a DIR");
  if (a[0] != "purchases" && a[0] != "sales") return usageError("makes the template of purchases or sales, not " + a[0]);
  if (::chdir(a[1].c_str()) != 0) return usageError("no folder " + a[1]);
  PrintingDesktop printing;
  DesktopPort* previous = setDesktopPort(&printing);
  struct Restore {
    DesktopPort* port;
    ~Restore() { setDesktopPort(port); }
  } restore{previous};
  if (a[0] == "purchases") EXCEL_COMPRA();
  else EXCEL_VENTA();
  return 0;
});

}  // namespace
}  // namespace rukal::tool
