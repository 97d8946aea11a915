/*
 * Builds runs folders by hand below a temporary data folder and checks what job_history answers:
 * which runs folder a name reads, which entries are skipped, and the order of the summaries. Most
 * summaries are written with summary_json_pretty, so the reader is checked against indented JSON
 * as well as against hand-written variants. runs_ is the runs folder of a job named photos in
 * store_'s data folder.
 */
#include "app/main/job_history.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/records_json.h"
#include "platform/fs.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace kestrun::app {
namespace {

using test_support::make_dir;
using test_support::write_file;

// A summary with fixed folders; finished_unix is 1 by default and null when std::nullopt is
// passed.
RunSummary summary(std::string run_id, std::uint64_t started, std::optional<std::uint64_t> finished = 1) {
  RunSummary s;
  s.run_id = std::move(run_id);
  s.source = "/src";
  s.backup = "/bak";
  s.started_unix = started;
  s.finished_unix = finished;
  return s;
}

// The run_id of each element, in the order the answer lists them.
std::vector<std::string> run_ids(const std::string& answer) {
  std::vector<std::string> ids;
  for (const auto& element : nlohmann::json::parse(answer)) ids.push_back(element.at("run_id").get<std::string>());
  return ids;
}

class JobHistoryTest : public ::testing::Test {
 protected:
  void write_run(const std::string& folder, const RunSummary& s) {
    write_file(runs_ + "/" + folder + "/summary.json", summary_json_pretty(s));
  }

  CommandAnswer history(const std::string& name) const { return job_history(store_, name); }

  test_support::TempDir home_;
  // The store and runs_ share one data folder, so runs written below runs_ belong to a job named
  // photos.
  const JobStore store_{home_ / "Morrowfen/Kestrun"};
  const std::string runs_ = home_ / "Morrowfen/Kestrun/runs/photos";
};

TEST_F(JobHistoryTest, JobWithoutRunsFolderHasAnEmptyHistory) {
  // Neither a stored job nor an unknown name fails when there is no runs folder, and an empty
  // folder gives the same answer.
  EXPECT_EQ(history("photos").value(), "[]");
  EXPECT_EQ(history("never stored").value(), "[]");
  make_dir(runs_);
  EXPECT_EQ(history("photos").value(), "[]");
}

TEST_F(JobHistoryTest, ReadsTheRunsOfTheJobTheNamePicks) {
  // Three runs folders whose names differ only in letter case, each holding one run.
  write_run("run-5", summary("run-5", 5));
  write_file(home_ / "Morrowfen/Kestrun/runs/Photos/run-7/summary.json", summary_json_pretty(summary("run-7", 7)));
  write_file(home_ / "Morrowfen/Kestrun/runs/PHOTOS/run-9/summary.json", summary_json_pretty(summary("run-9", 9)));
  // No job stored: the runs folder of the name as given.
  EXPECT_EQ(run_ids(history("PHOTOS").value()), std::vector<std::string>{"run-9"});

  write_file(home_ / "Morrowfen/Kestrun/jobs.json", R"([{"name": "Photos", "source": "/a", "backup": "/b"}])");
  // With one job stored, any case of its name reads the folder of the stored spelling, so run-7
  // comes from Photos.
  EXPECT_EQ(run_ids(history("PHOTOS").value()), std::vector<std::string>{"run-7"});
  EXPECT_EQ(run_ids(history("photos").value()), std::vector<std::string>{"run-7"});

  write_file(home_ / "Morrowfen/Kestrun/jobs.json", R"([{"name": "Photos", "source": "/a", "backup": "/b"},
                                                        {"name": "photos", "source": "/c", "backup": "/d"}])");
  // With two jobs equal ignoring case, an exact name picks its own job, while a spelling that
  // matches neither exactly is refused.
  EXPECT_EQ(run_ids(history("photos").value()), std::vector<std::string>{"run-5"});
  EXPECT_EQ(run_ids(history("Photos").value()), std::vector<std::string>{"run-7"});
  EXPECT_EQ(history("PHOTOS").error(), "more than one job is named \"PHOTOS\" ignoring letter case");

  // A store that cannot be parsed fails the call even though the runs folders exist.
  write_file(home_ / "Morrowfen/Kestrun/jobs.json", "[");
  EXPECT_EQ(history("photos").error(), "parse " + (home_ / "Morrowfen/Kestrun/jobs.json"));
}

TEST_F(JobHistoryTest, RunsFolderFailuresAnswerWithTheirText) {
  // A name that runs_dir refuses fails before the disk is looked at.
  EXPECT_EQ(history("..").error(), "job name cannot be used as a folder name: ..");
  write_file(runs_, "a file where the runs folder belongs");
  // A plain file where the folder belongs passes the existence check but not the listing, and the
  // listing's OS error text is the answer.
  EXPECT_EQ(history("photos").error(), "Not a directory (os error 20)");
  test_support::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  test_support::ScopedEnv home("HOME", std::nullopt);
  // With both variables unset, JobStore::locate fails and its error is the answer.
  EXPECT_EQ(job_history(JobStore::locate(), "photos").error(), "could not determine the user data directory");
}

TEST_F(JobHistoryTest, EntriesWithoutAReadableSummaryAreSkipped) {
  const std::string whole = summary_json_pretty(summary("cut", 7));
  // The summary is cut short by one byte. Each entry from here to the dangling link is skipped for
  // one reason: a byte order mark, trailing text, a Latin-1 byte that is not UTF-8, an empty file,
  // a folder named summary.json, no summary at all, a plain file, or a link to nothing.
  write_file(runs_ + "/cut/summary.json", whole.substr(0, whole.size() - 1));
  write_file(runs_ + "/bom/summary.json", "\xEF\xBB\xBF" + summary_json_pretty(summary("bom", 7)));
  write_file(runs_ + "/trailing/summary.json", summary_json_pretty(summary("trailing", 7)) + " x");
  write_file(runs_ + "/latin1/summary.json", summary_json_pretty(summary("caf\xe9", 7)));
  write_file(runs_ + "/empty/summary.json", "");
  make_dir(runs_ + "/folder-summary/summary.json");
  make_dir(runs_ + "/still-running");
  write_file(runs_ + "/notes.txt", "a plain file");
  test_support::make_symlink(home_ / "nowhere", runs_ + "/dangling");

  // What is listed: a summary with extra members, one without finished_unix,
  // and one reached through a link to a run folder elsewhere.
  write_file(runs_ + "/run-100/summary.json",
             R"({"note":"kept out","run_id":"run-100","source":"/s","backup":"/b","deep":true,)"
             R"("started_unix":100,"finished_unix":110,"resumed":false,"counts":[1,2,3,4,5,6,7,8]})");
  write_run("run-300", summary("run-300", 300, std::nullopt));
  write_file(home_ / "elsewhere/run-200/summary.json", summary_json_pretty(summary("run-200", 200)));
  // The link is followed to a run folder outside the runs folder.
  test_support::make_symlink(home_ / "elsewhere/run-200", runs_ + "/run-200");

  const auto answer = history("photos");
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Sorted by started_unix: 300, then 200, then 100.
  EXPECT_EQ(answer.value(),
            "["
            R"({"run_id":"run-300","source":"/src","backup":"/bak","deep":false,"started_unix":300,)"
            R"("finished_unix":null,"resumed":false,"counts":{"files_compared":0,"files_ok":0,"missing":0,)"
            R"("extra":0,"modified":0,"unreadable":0,"bytes_hashed":0,"dirs_done":0}},)"
            R"({"run_id":"run-200","source":"/src","backup":"/bak","deep":false,"started_unix":200,)"
            R"("finished_unix":1,"resumed":false,"counts":{"files_compared":0,"files_ok":0,"missing":0,)"
            R"("extra":0,"modified":0,"unreadable":0,"bytes_hashed":0,"dirs_done":0}},)"
            R"({"run_id":"run-100","source":"/s","backup":"/b","deep":true,"started_unix":100,)"
            R"("finished_unix":110,"resumed":false,"counts":{"files_compared":1,"files_ok":2,"missing":3,)"
            R"("extra":4,"modified":5,"unreadable":6,"bytes_hashed":7,"dirs_done":8}})"
            "]");
}

TEST_F(JobHistoryTest, SummaryOverTheSizeBoundIsSkippedUnread) {
  // Valid summaries padded with trailing spaces: one at the bound, one a
  // byte over it, which would read as a summary were it read at all.
  for (const auto& [id, size] : {std::pair{"at-bound", kMaxSummaryBytes}, {"over-bound", kMaxSummaryBytes + 1}}) {
    std::string text = summary_json_pretty(summary(id, 5));
    // resize pads with spaces up to exactly size bytes; the bound is inclusive, so only the
    // summary one byte over it is skipped.
    text.resize(size, ' ');
    write_file(runs_ + "/" + id + "/summary.json", text);
  }
  const auto answer = history("photos");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(run_ids(answer.value()), std::vector<std::string>{"at-bound"});
}

TEST_F(JobHistoryTest, NewestFirstAndEqualStartsKeepTheListingOrder) {
  // Many runs in the same second, with a few others around them: more than
  // an unstable sort keeps in order.
  for (int i = 0; i < 30; ++i) {
    // Runs 0, 7, 14, 21 and 28 start at 1000 + i (1014 for i = 14); all the others start at 500.
    const std::uint64_t started = i % 7 == 0 ? 1000 + i : 500;
    write_run("f" + std::to_string(i), summary("r" + std::to_string(i), started));
  }
  // The five later starts come first, newest first; then come the runs that start at 500, in the
  // order list_names gives, which the test does not assume to be sorted.
  std::vector<std::string> expected{"r28", "r21", "r14", "r7", "r0"};
  const auto listed = platform::list_names(runs_);
  ASSERT_TRUE(listed.ok());
  for (const auto& folder : *listed) {
    const int i = std::stoi(folder.substr(1));
    if (i % 7 != 0) expected.push_back("r" + std::to_string(i));
  }

  const auto answer = history("photos");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(run_ids(answer.value()), expected);
}

}  // namespace
}  // namespace kestrun::app
