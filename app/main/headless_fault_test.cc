// The real kestrun executable under faults: a disk that fills up at any
// point of a run, and a run killed at any moment. Neither may leave a run
// that looks finished, and neither may spoil the next run.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/main/job_history.h"
#include "core/jobs/job_store.h"
#include "core/records_json.h"
#include "platform/process.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

extern char** environ;

namespace kestrun::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string kestrun_path() {
  const char* bin_dir = std::getenv("KESTRUN_BIN_DIR");
  return std::string(bin_dir ? bin_dir : "build/bin") + "/kestrun";
}

std::vector<fs::path> run_folders(const std::string& runs) {
  std::vector<fs::path> folders;
  if (fs::is_directory(runs)) {
    for (const auto& entry : fs::directory_iterator(runs)) folders.push_back(entry.path());
  }
  return folders;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Every line of the checkpoint is a whole record ending in a line feed.
void expect_whole_lines(const std::string& checkpoint) {
  const std::string text = test_support::read_file(checkpoint);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "cut-off last line";
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const auto line = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_TRUE(read_checkpoint_line(line).ok()) << line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// One job "fill" whose run writes many findings: every file is missing from
// the empty backup and has a long name, so each output spans several pages.
class Fixture {
 public:
  Fixture() {
    for (int d = 0; d < 12; ++d) {
      for (int f = 0; f < 4; ++f) {
        test_support::write_file(tmp_ / ("src/dir-" + std::to_string(d) + "/" + std::string(120, 'a' + f)), "x");
      }
    }
    test_support::make_dir(tmp_ / "bak");
    const std::vector<Job> jobs{{"fill", tmp_ / "src", tmp_ / "bak", false}};
    test_support::write_file(tmp_ / "jobs.json", job_list_json_pretty(jobs));
  }
  const test_support::TempDir& tmp() const { return tmp_; }

 private:
  test_support::TempDir tmp_;
};

// Runs `kestrun --run-job fill` with its data folder on a fresh tmpfs of
// `bytes` in a private mount namespace, then copies what the run left into
// `out`. Gives the exit status of the run.
int run_on_tmpfs(const Fixture& fixture, std::size_t bytes, const std::string& out) {
  const std::string mount_point = fixture.tmp() / ("mnt-" + std::to_string(bytes));
  test_support::make_dir(mount_point);
  test_support::make_dir(out);
  const std::string script =
      "mount -t tmpfs -o size=\"$2\" tmpfs \"$1\" || exit 100\n"
      "mkdir -p \"$1/Morrowfen/Kestrun\" && cp \"$3\" \"$1/Morrowfen/Kestrun/jobs.json\" || exit 101\n"
      "XDG_DATA_HOME=\"$1\" \"$4\" --run-job fill\n"
      "status=$?\n"
      "cp -a \"$1/.\" \"$5/\" || exit 102\n"
      "exit $status\n";
  auto child = platform::run_child("unshare", {"-m", "sh", "-c", script, "sh", mount_point, std::to_string(bytes),
                                               fixture.tmp() / "jobs.json", kestrun_path(), out});
  EXPECT_TRUE(child.ok()) << child.error().text();
  if (!child.ok()) return -1;
  EXPECT_EQ(child->standard_error, "");
  return child->exit_code;
}

std::size_t pages_of(const fs::path& dir, std::size_t page) {
  std::size_t pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) pages += (entry.file_size() + page - 1) / page;
  }
  return pages;
}

TEST(HeadlessFaults, AFullDiskAtAnySizeFailsWithStatusTwoAndLeavesNoFinishedRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs in a private mount namespace";
  const auto probe = platform::run_child("unshare", {"-m", "sh", "-c", "mount -t tmpfs tmpfs /mnt"});
  if (!probe.ok() || probe->exit_code != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
  }
  const Fixture fixture;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

  // With room to spare the run finishes: the set-up itself works.
  const std::string roomy = fixture.tmp() / "out-roomy";
  ASSERT_EQ(run_on_tmpfs(fixture, 4096 * page, roomy), 1);
  const std::string roomy_runs = roomy + "/Morrowfen/Kestrun/runs/fill";
  ASSERT_EQ(run_folders(roomy_runs).size(), 1u);
  EXPECT_EQ(names_in(run_folders(roomy_runs)[0]),
            (std::set<std::string>{"checkpoint.jsonl", "summary.json", "drift.csv", "report.html"}));
  const std::size_t needed = pages_of(roomy, page);
  ASSERT_GT(needed, 6u) << "the outputs should span several pages";

  // Every size below what the run needs: the disk fills up at a different
  // point each time, in the checkpoint or in any of the three outputs.
  for (std::size_t pages = 1; pages < needed; ++pages) {
    SCOPED_TRACE(::testing::Message() << pages << " of " << needed << " pages");
    const std::string out = fixture.tmp() / ("out-" + std::to_string(pages));
    EXPECT_EQ(run_on_tmpfs(fixture, pages * page, out), 2);
    const std::string runs = out + "/Morrowfen/Kestrun/runs/fill";
    for (const auto& folder : run_folders(runs)) {
      const auto names = names_in(folder);
      EXPECT_EQ(names.count("summary.json"), 0u);
      for (const auto& name : names) {
        EXPECT_TRUE(name == "checkpoint.jsonl" || name == "drift.csv" || name == "report.html") << name;
      }
      if (names.count("checkpoint.jsonl") != 0) expect_whole_lines(folder / "checkpoint.jsonl");
    }
    const auto history = job_history(JobStore{out + "/Morrowfen/Kestrun"}, "fill");
    ASSERT_TRUE(history.ok()) << history.error();
    EXPECT_EQ(*history, "[]");
  }
}

// Starts kestrun --run-job for `job` without waiting for it.
pid_t start_run(const std::string& job) {
  const std::string program = kestrun_path();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--run-job"),
                          const_cast<char*>(job.c_str()), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

TEST(HeadlessFaults, ARunKilledAtAnyMomentIsFollowedByACorrectRun) {
  test_support::TempDir tmp;
  test_support::ScopedEnv xdg("XDG_DATA_HOME", tmp / "data");
  // Deep mode over enough content that a run takes a while: one modified
  // file and one missing file in every tenth folder.
  for (int d = 0; d < 40; ++d) {
    for (int f = 0; f < 5; ++f) {
      const std::string rel = "/d" + std::to_string(d) + "/f" + std::to_string(f);
      const std::string content(32 * 1024, static_cast<char>('a' + f));
      test_support::write_file(tmp / "src" + rel, content);
      if (d % 10 == 0 && f == 0) continue;
      test_support::write_file(tmp / "bak" + rel, d % 10 == 0 && f == 1 ? content + "!" : content);
    }
  }
  ASSERT_TRUE(JobStore{tmp / "data/Morrowfen/Kestrun"}.save({{"big", tmp / "src", tmp / "bak", true}}).ok());
  const std::string runs = tmp / "data/Morrowfen/Kestrun/runs/big";

  // A first run, undisturbed, gives the expected outcome and its duration.
  const auto began = std::chrono::steady_clock::now();
  const pid_t first = start_run("big");
  ASSERT_GT(first, 0);
  const int reference_status = wait_status(first);
  const auto duration = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(WIFEXITED(reference_status));
  ASSERT_EQ(WEXITSTATUS(reference_status), 1);
  ASSERT_EQ(run_folders(runs).size(), 1u);
  const fs::path reference = run_folders(runs)[0];
  const std::string expected_csv = test_support::read_file(reference / "drift.csv");
  const auto expected = read_summary_json(test_support::read_file(reference / "summary.json"));
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(expected->counts.missing, 4u);
  EXPECT_EQ(expected->counts.modified, 4u);

  std::mt19937 random(12);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  std::uniform_int_distribution<long> delay(0, span + span / 5);
  for (int round = 0; round < 10; ++round) {
    const pid_t pid = start_run("big");
    ASSERT_GT(pid, 0);  // never kill(-1)
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(pid, SIGKILL);
    wait_status(pid);
  }

  // The run after the kills is correct, and every run the history lists
  // (the reference, the last one, and any killed only after it finished) is
  // whole and agrees with the reference.
  const auto final_run = platform::run_child(kestrun_path(), {"--run-job", "big"});
  ASSERT_TRUE(final_run.ok());
  EXPECT_EQ(final_run->exit_code, 1);
  std::size_t finished = 0;
  for (const auto& folder : run_folders(runs)) {
    SCOPED_TRACE(folder.string());
    if (!fs::exists(folder / "summary.json")) continue;
    ++finished;
    const auto summary = read_summary_json(test_support::read_file(folder / "summary.json"));
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(summary->counts, expected->counts);
    EXPECT_EQ(test_support::read_file(folder / "drift.csv"), expected_csv);
    EXPECT_TRUE(fs::exists(folder / "report.html"));
  }
  EXPECT_GE(finished, 2u);
  const auto history = job_history(JobStore{tmp / "data/Morrowfen/Kestrun"}, "big");
  ASSERT_TRUE(history.ok()) << history.error();
  EXPECT_EQ(json::parse(*history).size(), finished);
}

}  // namespace
}  // namespace kestrun::app
