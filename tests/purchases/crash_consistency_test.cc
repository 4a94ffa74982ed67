// Every moment of a posting, under every crash model: the file calls of a purchase
// import of a few thousand rows are recorded through the file port (its index pages
// spilling under the run's journal on the way), and each prefix of them is replayed
// onto the files as they were, once as a process crash leaves them and once for each
// power-cut model. After the program's recovery (the exclusive open that dbftool check
// makes) every table passes the check, vou and pc hold either the ledger before the
// run or after it (both the same one), after it once the closing box came, and the
// staging table holds every row from the posting's first write on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>

#include "data/table/cdx_cache.h"
#include "data/table/work_areas.h"
#include "purchases/u_compra.h"
#include "runtime/alert.h"
#include "support/company_run.h"
#include "support/crash_replay.h"

namespace rukal {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Documents alternate four and three voucher lines, over 41 suppliers of whom most
// are new to the company.
constexpr int kDocuments = 1500;
std::string rows() {
  return "[['h'] * 39] + [['02', i % 9000, D(2024, 3, 1 + i % 28), '01', 'F-%d' % i, None, None,"
         " '2010000%04d' % (i % 41), 100 + i, 0, 0, 0, 0, 18, 0, 0, 0, 'S', 1, 'DOC %d' % i, '6011',"
         " '40111', '4019' if i % 2 else None, '4212', None, None, None, None, None, None, None,"
         " '2099999%04d' % (i % 41), 'PROV', 'J', '6', '001', None, None, None] for i in range(1, " +
         std::to_string(kDocuments + 1) + ")]";
}

// The counted records of a table as a file set holds it.
std::string recordsOf(const Files& files, const std::string& path) {
  auto it = files.find(path);
  if (it == files.end()) return "<missing>";
  const std::string& b = it->second;
  auto le = [&](size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n && at + i < b.size(); ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return v;
  };
  uint64_t header = le(8, 2), length = le(10, 2), count = le(4, 4);
  if (header > b.size()) return "<damaged>";
  return b.substr(header, std::min<uint64_t>(count * length, b.size() - header));
}

// Marks the moment of the closing box among the recorded calls.
class BoxMoment : public AlertPort {
 public:
  explicit BoxMoment(const RecordingFiles& files) : files_(files), previous_(setAlertPort(this)) {}
  ~BoxMoment() override { setAlertPort(previous_); }
  void alert(const std::string& text, const std::string&) override {
    if (text == " Proceso Terminado") moment = files_.calls().size();
  }
  size_t moment = SIZE_MAX;

 private:
  const RecordingFiles& files_;
  AlertPort* previous_;
};

size_t hashOf(const Files& files) {
  size_t h = 0;
  for (const auto& [path, bytes] : files) h = h * 1000003 ^ std::hash<std::string>{}(path) ^ std::hash<std::string>{}(bytes);
  return h;
}

TEST(CrashConsistency, EveryPrefixOfAPostingRecoversToTheLedgerBeforeOrAfter) {
  CompanyRun run;
  run.writeWorkbook("compraAPP.xlsx", rows());
  // A small page memory, so that the run's index pages spill under its journal.
  size_t budget = cdxMemoryBudget();
  setCdxMemoryBudget(192 << 10);
  const Files before = snapshot(run.dir.path());
  std::vector<FileCall> calls;
  size_t box = SIZE_MAX;
  {
    RecordingFiles recorder(run.dir.path());
    BoxMoment moment(recorder);
    I_COMPRA();
    calls = recorder.calls();
    box = moment.moment;
  }
  setCdxMemoryBudget(budget);
  ASSERT_NE(box, SIZE_MAX) << "the run did not finish";
  ASSERT_TRUE(run.errors.errors.empty()) << run.errors.errors.front().messageLine();
  const Files after = snapshot(run.dir.path());
  const std::string vou = "uno/kvq_vou.dbf", pc = "uno/kvq_pc.dbf", staging = "compraxls.dbf";
  const std::string vou0 = recordsOf(before, vou), pc0 = recordsOf(before, pc);
  const std::string vou1 = recordsOf(after, vou), pc1 = recordsOf(after, pc), staged = recordsOf(after, staging);
  ASSERT_NE(vou0, vou1);
  ASSERT_NE(pc0, pc1);
  size_t firstPosting = calls.size(), spills = 0;
  for (size_t k = 0; k < calls.size(); ++k) {
    if (calls[k].path.rfind("uno/kvq_vou", 0) == 0 && firstPosting == calls.size()) firstPosting = k;
    // A journal segment synced before the table's header is written: a spill.
    if (calls[k].kind == FileCall::Sync && calls[k].path == vou + "-journal" && k < box) ++spills;
  }
  ASSERT_LT(firstPosting, box);
  if (getenv("RUKAL_DUMP_CALLS")) {
    const char* kinds[] = {"create", "write", "truncate", "sync", "unlink", "rename", "syncfolder"};
    for (size_t k = 0; k < calls.size(); ++k)
      std::cout << k << " " << kinds[calls[k].kind] << " " << calls[k].path << " " << calls[k].to << " " << calls[k].offset << " " << calls[k].bytes.size() << "\n";
  }
  EXPECT_GT(spills, 1u) << "the run did not spill its index pages";

  // The crash states, each recovered and checked once.
  std::string root = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                     ("rukal-crash-" + std::to_string(::getpid()));
  fs::create_directories(root);
  struct Remove {
    std::string path;
    ~Remove() { fs::remove_all(path); }
  } remove{root};
  enum Ledger { Before, After, Wrong };
  std::map<size_t, Ledger> seen;
  Files current;
  int states = 0, wrong = 0;
  for (size_t k = 0; k <= calls.size(); ++k) {
    for (CrashModel model : kCrashModels) {
      ++states;
      Files state = crashState(before, calls, k, model);
      size_t h = hashOf(state) * 2 + (k >= firstPosting);
      auto known = seen.find(h);
      Ledger ledger;
      std::string fault;
      if (known != seen.end()) {
        ledger = known->second;
      } else {
        placeFiles(root, state, current);
        for (const char* table : {"kvq_plan", "kvq_pc", "kvq_vou", "kvq_tc", "kvq_var"}) {
          std::string f = checkTable(root + "/uno/" + table + ".dbf");
          if (!f.empty() && fault.empty()) fault = f;
        }
        Files recovered = snapshot(root);
        std::string v = recordsOf(recovered, vou), p = recordsOf(recovered, pc);
        ledger = v == vou0 && p == pc0 ? Before : v == vou1 && p == pc1 ? After : Wrong;
        // The staging table opens whenever it is there, and holds every row from the
        // posting's first write on.
        if (fault.empty() && (k >= firstPosting || fs::exists(root + "/" + staging))) {
          fault = checkTable(root + "/" + staging);
          if (fault.empty() && k >= firstPosting && recordsOf(snapshot(root), staging) != staged)
            fault = "the staging table lacks rows";
        }
        if (!fault.empty()) ledger = Wrong;
        seen[h] = ledger;
        current = snapshot(root);
      }
      bool ok = ledger != Wrong && (k < box || ledger == After);
      if (!ok && ++wrong <= 10) {
        ADD_FAILURE() << "after call " << k << " of " << calls.size() << " (" << modelName(model) << "): "
                      << (fault.empty() ? ledger == Wrong ? "vou and pc hold neither ledger" : "the run is undone after its closing box"
                                        : fault);
      }
    }
  }
  std::cout << "crash states: " << states << " (" << seen.size() << " distinct) over " << calls.size()
            << " file calls, " << spills << " spills; wrong: " << wrong << std::endl;
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace rukal
