// registertool as a script or a person runs it: it prints what the run staged and
// posted, and answers 0 only for a run that reached " Proceso Terminado" with no error
// answered on the way; any other run answers 1.
#include <gtest/gtest.h>

#include "support/workdir.h"

namespace rukal {
namespace {

TEST(RegisterTool, AnswersOneUnlessTheRunFinishedWithoutAnError) {
  test::WorkDir dir;
  const std::string dbftool = test::binaryDir() + "/tools/dbftool/dbftool";
  const std::string registertool = test::binaryDir() + "/tools/registertool/registertool";
  ASSERT_EQ(test::run({dbftool, "make-demo", dir.path()}), 0);
  auto import = [&](const std::string& answer, std::string& out) {
    out.clear();
    return test::run({"sh", "-c", "\"$0\" \"$@\" 2>&1", registertool, "import", "purchases", dir.path(), "--answer",
                      answer},
                     &out);
  };
  std::string out;
  EXPECT_EQ(import("quit", out), 0) << out;
  EXPECT_NE(out.find(" Proceso Terminado"), std::string::npos) << out;
  EXPECT_NE(out.find("staged 24 rows; posted 77 voucher lines and 6 counterparties"), std::string::npos) << out;

  // A voucher number too wide for its field: the run goes on past the error answered
  // with Default and reaches its closing box, and still answers 1.
  ASSERT_EQ(test::runPython("import sys, openpyxl\n"
                            "wb = openpyxl.load_workbook(sys.argv[1])\nwb.active['B2'] = 12345\nwb.save(sys.argv[1])\n",
                            {dir.file("compraAPP.xlsx")}),
            0);
  EXPECT_EQ(import("default", out), 1) << out;
  EXPECT_NE(out.find("error: Error DBFNTX/1021  Data width error: VOU"), std::string::npos) << out;
  EXPECT_NE(out.find(" Proceso Terminado"), std::string::npos) << out;
  EXPECT_NE(out.find("staged 24 rows; posted 77 voucher lines and 0 counterparties"), std::string::npos) << out;
  // Quit: nothing posted, the staging stopped at the row.
  EXPECT_EQ(import("quit", out), 1) << out;
  EXPECT_EQ(out.find(" Proceso Terminado"), std::string::npos) << out;
  EXPECT_NE(out.find("staged 1 rows; posted 0 voucher lines and 0 counterparties"), std::string::npos) << out;
}

}  // namespace
}  // namespace rukal
