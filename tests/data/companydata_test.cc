#include <gtest/gtest.h>

#include <filesystem>

#include "company_builder.h"
#include "data/companydata.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "runtime/program.h"
#include "runtime/settings.h"
#include "runtime/variables.h"
#include "support/holder.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

class LabelRecorder : public CompanyLabelPort {
 public:
  void addCompanyLabel(const CompanyLabel& label) override { labels.push_back(label); }
  std::vector<CompanyLabel> labels;
};

const char* kExclusiveText = "Este APP debe trabajar en forma exclusiva con los datos de la Empresa";
const char* kExclusiveTitle = "Los Usuarios salir de Varnelo...";
const char* kIndexText = "Este APP debe trabajar con base de datos del Varnelo 1415";

// Two companies, A (the first, the fallback) and B, as start-up leaves them.
class CompanyFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    test::startupSettings();
    std::string fault;
    ASSERT_TRUE(fixtures::makeCompany(dir.file("A"), "EMPRESA A S.A.", {}, fault)) << fault;
    ASSERT_TRUE(fixtures::makeCompany(dir.file("B"), "  EMPRESA B S.R.L.  ", {}, fault)) << fault;
    programVariables() = ProgramVariables{};
    programVariables().MXRUTA = dir.file("A");
  }
  void TearDown() override {
    closeAllTables();
    resetSettings();
  }
  // The folder of the table open under the alias.
  std::string folderOf(const char* alias) {
    Table* t = tableOf(alias);
    return t ? std::filesystem::path(t->path()).parent_path().lexically_normal().string() : "(closed)";
  }
  void expectOpenOn(const std::string& folder) {
    for (const char* alias : kCompanyAliases) {
      EXPECT_EQ(folderOf(alias), std::filesystem::path(folder).lexically_normal().string()) << alias;
    }
    EXPECT_EQ(tableOf("var"), currentTable());
    for (const char* alias : {"plan", "pc", "vou", "tc"}) {
      ASSERT_NE(tableOf(alias), nullptr);
      EXPECT_NE(tableOf(alias)->controlling(), nullptr) << alias;
      EXPECT_FALSE(tableOf(alias)->shared()) << alias;
    }
  }
  test::WorkDir dir;
};

TEST_F(CompanyFolders, OpensTheFiveTablesAndNamesTheCompany) {
  test::ScriptedErrors errors;
  test::RecordedAlerts alerts;
  LabelRecorder panel;
  EXPECT_EQ(programVariables().NOMCIA, " ");
  RUTAFILES("  " + dir.file("B") + "  ", &panel);
  expectOpenOn(dir.file("B"));
  EXPECT_EQ(programVariables().NOMCIA, "EMPRESA B S.R.L.");
  EXPECT_EQ(tableOf("pc")->controlling()->name(), "RUT");
  ASSERT_EQ(panel.labels.size(), 1u);
  const CompanyLabel& label = panel.labels[0];
  EXPECT_EQ(label.text, "EMPRESA B S.R.L.");
  EXPECT_EQ(std::tie(label.top, label.left, label.width, label.height), std::make_tuple(100, 100, 500, 40));
  EXPECT_EQ(label.fontFace, "Segoe UI Light");
  EXPECT_EQ(label.fontHeight, 20);
  EXPECT_EQ(label.textColour, 16777215);
  EXPECT_EQ(label.backgroundColour, 8388608);
  EXPECT_TRUE(label.transparent);
  EXPECT_TRUE(programVariables().MRUTA.empty());

  // Switching to the open company closes and reopens, with no message and a new label.
  RUTAFILES(dir.file("B"), &panel);
  expectOpenOn(dir.file("B"));
  EXPECT_EQ(panel.labels.size(), 2u);
  EXPECT_TRUE(alerts.alerts.empty());
  EXPECT_TRUE(errors.errors.empty());
  // Without a parent: no label.
  RUTAFILES(dir.file("A"));
  expectOpenOn(dir.file("A"));
  EXPECT_EQ(programVariables().NOMCIA, "EMPRESA A S.A.");
  EXPECT_EQ(panel.labels.size(), 2u);
}

TEST_F(CompanyFolders, FolderTextsWithSeparatorsAndBackslashes) {
  test::ScriptedErrors errors;
  test::RecordedAlerts alerts;
  RUTAFILES(dir.file("B") + "\\");  // two separators before each name
  expectOpenOn(dir.file("B"));
  EXPECT_NE(tableOf("pc")->path().find("B//kvq_pc"), std::string::npos);
  std::string windowsStyle = dir.path();
  RUTAFILES(windowsStyle + "\\A");
  expectOpenOn(dir.file("A"));
  EXPECT_TRUE(alerts.alerts.empty());
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(CompanyFolders, AnEmptyFolderTextLooksInTheRootFolder) {
  test::ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  test::RecordedAlerts alerts;
  RUTAFILES("   ");
  // No /kvq_plan.cdx in the root: the index alert, then the first company's folder.
  ASSERT_GE(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].messageLine(), "(DOS Error 2) DBFNTX/1001  Open error: /kvq_plan.dbf");
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0].text, kIndexText);
  EXPECT_EQ(alerts.alerts[0].title, "Alert");
  expectOpenOn(dir.file("A"));
}

TEST_F(CompanyFolders, HeldElsewhereWhileTheFirstCompanyLacksItsIndex) {
  test::ScriptedErrors errors;
  test::RecordedAlerts alerts;
  LabelRecorder panel;
  std::filesystem::rename(dir.file("A/kvq_plan.cdx"), dir.file("A/plan.bak"));
  {
    test::HeldFile other(dir.file("B/kvq_plan.dbf"), ShareMode::Shared);
    ASSERT_TRUE(other.ok());
    errors.answerAlways(ErrorChoice::Default);
    RUTAFILES(dir.file("B"), &panel);
  }
  ASSERT_EQ(alerts.alerts.size(), 2u);
  EXPECT_EQ(alerts.alerts[0].text, kExclusiveText);
  EXPECT_EQ(alerts.alerts[0].title, kExclusiveTitle);
  EXPECT_EQ(alerts.alerts[1].text, kIndexText);
  EXPECT_EQ(alerts.alerts[1].title, "Alert");
  // The first company's tables, its missing index reported by the attach.
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].messageLine(),
            "(DOS Error 2) DBFCDX/1003  Open error: " + dir.file("A") + "/kvq_plan.cdx");
  EXPECT_EQ(folderOf("pc"), dir.file("A"));
  EXPECT_EQ(programVariables().NOMCIA, "EMPRESA A S.A.");
  ASSERT_EQ(panel.labels.size(), 1u);
  EXPECT_EQ(panel.labels[0].text, "EMPRESA A S.A.");
}

TEST_F(CompanyFolders, NoVisibleNameRecordGivesAnEmptyName) {
  test::ScriptedErrors errors;
  LabelRecorder panel;
  std::string var = dir.file("B/kvq_var.dbf");
  std::string bytes = test::readFile(var);
  unsigned header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
  bytes[header] = '*';
  test::writeFile(var, bytes);
  RUTAFILES(dir.file("B"), &panel);
  EXPECT_EQ(programVariables().NOMCIA, "");
  ASSERT_EQ(panel.labels.size(), 1u);
  EXPECT_EQ(panel.labels[0].text, "");
}

// The fallback folder's tables held by another program: each open is reported with
// Retry and Default instead of acting on an empty work area.
TEST_F(CompanyFolders, TheFallbackFolderHeldElsewhereIsReported) {
  test::ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  test::RecordedAlerts alerts;
  test::HeldFile pickedPlan(dir.file("B/kvq_plan.dbf"), ShareMode::Shared);
  test::HeldFile firstVou(dir.file("A/kvq_vou.dbf"), ShareMode::Shared);
  RUTAFILES(dir.file("B"));
  ASSERT_EQ(alerts.alerts.size(), 1u);
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].messageLine(), "(DOS Error 32) DBFCDX/1001  Open error: " + dir.file("A") + "/kvq_vou.dbf");
  EXPECT_TRUE(errors.errors[0].canRetry);
  EXPECT_EQ(tableOf("vou"), nullptr);
  EXPECT_EQ(folderOf("pc"), dir.file("A"));
  EXPECT_EQ(programVariables().NOMCIA, "EMPRESA A S.A.");
}

class RecordHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    test::ScriptedErrors errors;
    ASSERT_TRUE(DBCREATE("t", {{std::string("NAME"), std::string("C"), 10.0, 0.0}}));
    ASSERT_TRUE(DBUSEAREA(true, "", "t", "T", false));
    DBAPPEND();
    fieldPut("NAME", std::string("one"));
    closeAlias("T");
  }
  void TearDown() override {
    closeAllTables();
    resetSettings();
  }
  test::WorkDir dir;
};

TEST_F(RecordHelpers, ExclusiveTablesNeverPause) {
  test::CountingClock clock;
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T", false));
  EXPECT_TRUE(ADD_REC(5));
  EXPECT_FALSE(NETERR());
  EXPECT_EQ(currentTable()->recno(), 2u);
  EXPECT_EQ(std::get<std::string>(fieldGet("NAME")), std::string(10, ' '));
  EXPECT_TRUE(REC_LOCK(0));
  EXPECT_TRUE(ADD_REC(-1));
  EXPECT_EQ(clock.pauses, 0);
}

// The attempts and pauses of a refused append or lock, counted through the clock.
TEST_F(RecordHelpers, RetriesAgainstLocksHeldElsewhere) {
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T", true));
  struct Case {
    bool append;
    double seconds;
    int pauses;
  } cases[] = {{true, 5, 10}, {true, 1.2, 3}, {true, -1, 0}, {false, 1.2, 3}, {false, 5, 10}, {false, -3, 0}};
  for (const auto& c : cases) {
    test::CountingClock clock;
    // Another program holds the append lock (offset 0) and the lock of record 1.
    test::HeldFile other(dir.file("t.dbf"), ShareMode::Shared, {0, 1});
    ASSERT_TRUE(other.ok());
    DBGOTOP();
    bool answer = c.append ? ADD_REC(c.seconds) : REC_LOCK(c.seconds);
    EXPECT_FALSE(answer);
    EXPECT_EQ(clock.pauses, c.pauses) << c.append << " " << c.seconds;
    EXPECT_DOUBLE_EQ(clock.total, c.pauses * 0.5);
    if (c.append) {
      EXPECT_TRUE(NETERR());
      EXPECT_EQ(currentTable()->recno(), 1u);
      EXPECT_EQ(currentTable()->lastRec(), 1u);
    }
  }
  // Without the other program both succeed at once.
  test::CountingClock clock;
  EXPECT_TRUE(ADD_REC(5));
  EXPECT_TRUE(REC_LOCK(0));
  EXPECT_EQ(clock.pauses, 0);
}

// ADD_REC(0) goes on until the other program lets go; here it lets go after three
// pauses, counted by a clock that releases it.
TEST_F(RecordHelpers, WithoutEndUntilTheLockIsFree) {
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T", true));
  struct Releasing : test::CountingClock {
    std::unique_ptr<test::HeldFile>* held = nullptr;
    void pause(double seconds) override {
      CountingClock::pause(seconds);
      if (pauses == 3) held->reset();
    }
  } clock;
  auto other = std::make_unique<test::HeldFile>(dir.file("t.dbf"), ShareMode::Shared, std::vector<uint64_t>{0});
  ASSERT_TRUE(other->ok());
  clock.held = &other;
  EXPECT_TRUE(ADD_REC(0));
  EXPECT_EQ(clock.pauses, 3);
  EXPECT_FALSE(NETERR());
  EXPECT_EQ(currentTable()->lastRec(), 2u);
}

// The real clock waits half a second a pause and handles nothing meanwhile.
TEST_F(RecordHelpers, TheRealPauseIsHalfASecond) {
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T", true));
  test::HeldFile other(dir.file("t.dbf"), ShareMode::Shared, {1});
  ASSERT_TRUE(other.ok());
  DBGOTOP();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(REC_LOCK(0.5));
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.5);
  EXPECT_LT(waited, 5.0);
}

}  // namespace
}  // namespace rukal

namespace rukal {
namespace {

// Every order of every folder the builder writes agrees with its table.
TEST(CompanyBuilder, FoldersPassTheIndexCheck) {
  test::WorkDir dir;
  std::string fault;
  ASSERT_TRUE(fixtures::makeCompany(dir.file("C"), "EMPRESA C", {200, 150, 400, 60}, fault)) << fault;
  for (const char* table : {"kvq_plan", "kvq_pc", "kvq_vou", "kvq_tc"}) {
    std::string out;
    EXPECT_EQ(test::run({test::binaryDir() + "/tools/dbftool/dbftool", "check", dir.file("C/") + table + ".dbf"}, &out), 0)
        << table << "\n" << out;
  }
}

}  // namespace
}  // namespace rukal
