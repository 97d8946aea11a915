// Runs the real kestrun executable the way the nightly task does and checks
// its exit status, its silence and the run folders it leaves.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main/app_main.h"
#include "core/jobs/job_store.h"
#include "platform/process.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace kestrun::app {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// A data folder of its own with stored jobs: two empty folders (no drift), a
// file missing from the backup (drift), a source that does not exist
// (error), a job whose name is the option itself, and, as a hand-written
// list may hold them, two names equal but for case, the first without drift
// and the second with it.
class Sandbox {
 public:
  Sandbox() {
    test_support::make_dir(tmp_ / "empty-src");
    test_support::make_dir(tmp_ / "empty-bak");
    test_support::write_file(tmp_ / "drift-src/a.txt", "only in the source");
    test_support::make_dir(tmp_ / "drift-bak");
    const std::vector<Job> jobs{
        {"photos", tmp_ / "empty-src", tmp_ / "empty-bak", false},
        {"drifty", tmp_ / "drift-src", tmp_ / "drift-bak", true},
        {"broken", tmp_ / "no-such-folder", tmp_ / "empty-bak", false},
        {"--run-job", tmp_ / "empty-src", tmp_ / "empty-bak", false},
        {"Mixed", tmp_ / "empty-src", tmp_ / "empty-bak", false},
        {"mixed", tmp_ / "drift-src", tmp_ / "drift-bak", false},
    };
    const auto saved = JobStore{tmp_ / "data/Morrowfen/Kestrun"}.save(jobs);
    EXPECT_TRUE(saved.ok()) << saved.error().message();
  }

  std::string runs() const { return tmp_ / "data/Morrowfen/Kestrun/runs"; }

  platform::ChildResult run_kestrun(const std::vector<std::string>& args) const {
    const char* bin_dir = std::getenv("KESTRUN_BIN_DIR");
    EXPECT_NE(bin_dir, nullptr) << "KESTRUN_BIN_DIR is not set";
    auto child = platform::run_child(std::string(bin_dir ? bin_dir : ".") + "/kestrun", args);
    EXPECT_TRUE(child.ok()) << child.error().text();
    return child.ok() ? std::move(child).value() : platform::ChildResult{-1, {}, {}};
  }

 private:
  test_support::TempDir tmp_;
  test_support::ScopedEnv xdg_{"XDG_DATA_HOME", tmp_ / "data"};
};

struct HeadlessCase {
  std::vector<std::string> args;
  int status;
  std::set<std::string> runs_folders;  // the jobs that got a run folder
};

TEST(HeadlessE2eTest, ExitStatusFollowsTheFirstExactOptionAndNothingIsPrinted) {
  const std::vector<HeadlessCase> cases{
      {{"--run-job"}, 2, {}},
      {{"--run-job", "nobody"}, 2, {}},
      {{"--run-job", ""}, 2, {}},
      {{"--run-job", "photos"}, 0, {"photos"}},
      {{"--run-job", "drifty"}, 1, {"drifty"}},
      {{"--run-job", "broken"}, 2, {"broken"}},
      {{"-v", "photos", "--run-job", "drifty", "trailing", "args"}, 1, {"drifty"}},
      {{"--run-job", "photos", "--run-job", "drifty"}, 0, {"photos"}},
      {{"--run-job", "--run-job", "drifty"}, 0, {"--run-job"}},
      // The exact name runs its own job; a name equal to both only ignoring
      // case runs neither.
      {{"--run-job", "mixed"}, 1, {"mixed"}},
      {{"--run-job", "Mixed"}, 0, {"Mixed"}},
      {{"--run-job", "MIXED"}, 2, {}},
  };
  for (const auto& c : cases) {
    const Sandbox sandbox;
    const auto result = sandbox.run_kestrun(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.exit_code, c.status) << shown;
    EXPECT_EQ(result.standard_output, "") << shown;
    EXPECT_EQ(result.standard_error, "") << shown;
    EXPECT_EQ(names_in(sandbox.runs()), c.runs_folders) << shown;
  }
}

// Without a display, window mode comes to its fatal stop (exit 101).
TEST(HeadlessE2eTest, AnythingButTheExactOptionIsWindowMode) {
  const test_support::ScopedEnv no_x11{"DISPLAY", nullptr};
  const test_support::ScopedEnv no_wayland{"WAYLAND_DISPLAY", nullptr};
  const std::vector<std::vector<std::string>> window_mode{
      {}, {"--run-job=photos"}, {"--RUN-JOB", "photos"}, {"-run-job", "photos"}, {"photos"}};
  for (const auto& args : window_mode) {
    const Sandbox sandbox;
    const auto result = sandbox.run_kestrun(args);
    const std::string shown = ::testing::PrintToString(args);
    EXPECT_EQ(result.exit_code, 101) << shown;
    EXPECT_EQ(result.standard_error.rfind("error while running Kestrun: ", 0), 0u) << shown << result.standard_error;
    EXPECT_TRUE(names_in(sandbox.runs()).empty()) << shown;
  }
}

TEST(HeadlessE2eTest, NameInOtherLetterCaseRunsTheStoredJobInItsOwnRunsFolder) {
  const Sandbox sandbox;
  const auto result = sandbox.run_kestrun({"--run-job", "PHOTOS"});
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  ASSERT_EQ(names_in(sandbox.runs()), std::set<std::string>{"photos"});
  const auto runs = names_in(sandbox.runs() + "/photos");
  ASSERT_EQ(runs.size(), 1u);
  const std::string run = sandbox.runs() + "/photos/" + *runs.begin();
  EXPECT_EQ(runs.begin()->rfind("run-", 0), 0u);
  EXPECT_EQ(names_in(run), (std::set<std::string>{"checkpoint.jsonl", "summary.json", "drift.csv", "report.html"}));
}

TEST(HeadlessE2eTest, TheProgramPathTakesPartInTheScan) {
  const Sandbox sandbox;
  // As if started with "--run-job" as its own path: the option is last.
  const WindowMode no_window = [](const std::vector<std::string>&) {
    ADD_FAILURE() << "window mode started";
    return -1;
  };
  EXPECT_EQ(app_main({"--run-job"}, no_window), 2);
  EXPECT_EQ(app_main({"--run-job", "photos"}, no_window), 0);
  EXPECT_EQ(names_in(sandbox.runs()), std::set<std::string>{"photos"});
}

}  // namespace
}  // namespace kestrun::app
