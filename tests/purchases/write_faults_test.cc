// A posting meets a full disk, an I/O error, a short write or a failed sync at each of
// its write points in turn, answered with Default (and, for a full disk, with Quit):
// the user is always told (never " Proceso Terminado" for a run that did not post all
// of it), every table stays sound, the ledger holds whole documents, the first ones of
// the workbook (none when the run's commit itself failed), and the next import posts
// the whole workbook once more.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "data/companydata.h"
#include "data/table/cdx_cache.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "purchases/u_compra.h"
#include "runtime/program.h"
#include "support/company_run.h"
#include "support/values.h"
#include "support/faulty_files.h"

namespace rukal {
namespace {

using namespace test;

// Twenty documents of seven suppliers new to the company; every other one has an
// other-tax account, so a whole run posts 10 * 4 + 10 * 3 voucher lines.
const char* kDocuments =
    "[['h'] * 39] + [['02', i, D(2024, 3, 1 + i % 28), '01', 'F-%d' % i, None, None, '2010000%04d' % (i % 7),"
    " 100 + i, 0, 0, 0, 0, 18, 0, 0, 0, 'S', 1, 'DOC %d' % i, '6011', '40111', '4019' if i % 2 else None, '4212',"
    " None, None, None, None, None, None, None, '2099999%04d' % i, 'PROV %d' % i, 'J', '6', '001', None, None, None]"
    " for i in range(1, 21)]";
constexpr uint32_t kLinesPerRun = 70;
constexpr uint32_t kNewSuppliers = 7;

uint32_t documentLines(int document) { return document % 2 ? 4 : 3; }

bool finished(const RecordedAlerts& alerts) {
  for (const Alert& a : alerts.alerts)
    if (a.text == " Proceso Terminado") return true;
  return false;
}

class WriteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // A page memory so small that the run's index pages spill under its journal.
    setCdxMemoryBudget(8 << 10);
    run.writeWorkbook("compraAPP.xlsx", kDocuments);
    run.snapshotCompany();
    vou0 = run.count("vou");
    pc0 = run.count("pc");
  }

  void TearDown() override { setCdxMemoryBudget(budget); }

  // Closes what the run left open, so that its tables can be checked as another
  // program would find them.
  void closeEverything() {
    for (const char* alias : kCompanyAliases) closeAlias(alias);
    closeAlias("compraxls");
  }

  std::string checkAll() {
    std::string faults;
    for (const char* table : {"kvq_plan", "kvq_pc", "kvq_vou", "kvq_tc", "kvq_var"}) {
      std::string f = checkTable(run.company + "/" + table + ".dbf");
      if (!f.empty()) faults += f + "\n";
    }
    if (fileExists(run.dir.file("compraxls.dbf"))) {
      std::string f = checkTable(run.dir.file("compraxls.dbf"));
      if (!f.empty()) faults += f + "\n";
    }
    return faults;
  }

  // One posting with the fault; afterwards the checks every case shares. Answers
  // whether the fault struck.
  bool postWith(Fault fault, int at, bool sticky, const std::string& what, ErrorChoice answer = ErrorChoice::Default) {
    SCOPED_TRACE(what);
    run.restoreCompany();
    run.alerts.alerts.clear();
    run.errors.errors.clear();
    run.errors.answerAlways(answer);
    bool struck;
    {
      FaultyFiles files(fault, at, sticky);
      if (answer == ErrorChoice::Quit) {
        try {
          I_COMPRA();
        } catch (const ProgramEnd& end) {
          EXPECT_EQ(end.exitCode, 1);
          EXPECT_FALSE(end.stopSignal);
          // The program's end closes every table, quietly.
          closeAllTables(true);
          runProgramEnd();
        }
      } else {
        EXPECT_NO_THROW(I_COMPRA());
      }
      struck = files.struck();
      // A disk that stays full stays so while the tables are closed.
      if (sticky) closeEverything();
    }
    closeEverything();
    bool told = !run.errors.errors.empty();
    if (getenv("RUKAL_FAULT_AT"))
      for (auto& e : run.errors.errors) std::printf("error: %s | %s\n", e.messageLine().c_str(), e.detail.c_str());
    bool done = finished(run.alerts);
    if (fault == Fault::ShortWrite || !struck) {
      EXPECT_TRUE(done);
      EXPECT_FALSE(told) << run.errors.errors.front().messageLine();
    } else {
      EXPECT_TRUE(told);
      EXPECT_FALSE(done) << (told ? run.errors.errors.front().messageLine() : "");
    }
    EXPECT_EQ(checkAll(), "");

    // What the ledger holds: the first d documents whole, the whole run once the
    // closing box came.
    RUTAFILES(run.company);
    uint32_t vou1 = run.count("vou");
    int documents = 0;
    uint32_t lines = 0;
    while (lines < vou1 - vou0) lines += documentLines(++documents);
    EXPECT_EQ(lines, vou1 - vou0) << "a document cut in two";
    if (documents > 0) {
      EXPECT_EQ(text(run.field("vou", vou1, "GLOSA")), padded("DOC " + std::to_string(documents), 30));
    }
    EXPECT_EQ(run.count("pc") - pc0, static_cast<uint32_t>(std::min(documents, 7)));
    if (done) {
      EXPECT_EQ(documents, 20);
    }

    // Opened again, the company takes the whole workbook once more: every line again,
    // and only the suppliers that the stopped run did not add.
    run.alerts.alerts.clear();
    run.errors.errors.clear();
    I_COMPRA();
    EXPECT_TRUE(finished(run.alerts));
    EXPECT_TRUE(run.errors.errors.empty());
    EXPECT_GE(vou1, vou0);
    EXPECT_EQ(run.count("vou"), vou1 + kLinesPerRun);
    EXPECT_EQ(run.count("pc"), pc0 + kNewSuppliers);
    closeEverything();
    return struck;
  }

  CompanyRun run;
  uint32_t vou0 = 0, pc0 = 0;
  size_t budget = cdxMemoryBudget();
};

TEST_F(WriteFaults, EveryWritePointOfAPosting) {
  // The write points of a whole run, counted without a fault.
  int writes = 0, syncs = 0;
  run.restoreCompany();
  {
    FaultyFiles counting;
    I_COMPRA();
    writes = counting.writes();
    syncs = counting.syncs();
  }
  closeEverything();
  ASSERT_TRUE(finished(run.alerts));
  // Appended records go out in runs: a record write point, the journal's, the headers',
  // the index pages', the create's and the rename's, each of the staging table and of
  // the company's.
  ASSERT_GT(writes, 10);
  ASSERT_GT(syncs, 3);
  std::printf("write points: %d writes, %d syncs\n", writes, syncs);

  int only = getenv("RUKAL_FAULT_AT") ? atoi(getenv("RUKAL_FAULT_AT")) : 0;
  for (int k = 1; k <= writes; ++k) {
    if (only && k != only) continue;
    std::string at = "write " + std::to_string(k);
    EXPECT_TRUE(postWith(Fault::DiskFull, k, false, at + ", disk full"));
    EXPECT_TRUE(postWith(Fault::IoError, k, false, at + ", I/O error"));
    EXPECT_TRUE(postWith(Fault::DiskFull, k, true, at + ", disk stays full"));
    EXPECT_TRUE(postWith(Fault::DiskFull, k, true, at + ", disk stays full, answered with Quit", ErrorChoice::Quit));
    postWith(Fault::ShortWrite, k, false, at + ", short write");
  }
  for (int k = 1; k <= syncs; ++k) EXPECT_TRUE(postWith(Fault::FailedSync, k, false, "sync " + std::to_string(k)));
}

}  // namespace
}  // namespace rukal
