/*
 * Checks job_history where permissions stop a read: an unreadable summary is skipped while the
 * rest are listed, and a runs folder that cannot be listed fails the call with the OS text.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/main/job_history.h"
#include "core/records_json.h"
#include "platform/testing/temp_dir.h"

namespace kestrun::app {
namespace {

bool can_read(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

class JobHistoryUnprivilegedTest : public ::testing::Test {
 protected:
  void write_run(const std::string& folder, std::uint64_t started) {
    RunSummary s;
    s.run_id = folder;
    s.started_unix = started;
    test_support::write_file(runs_ + "/" + folder + "/summary.json", summary_json_pretty(s));
  }

  test_support::TempDir home_;
  const JobStore store_{home_ / "Morrowfen/Kestrun"};
  const std::string runs_ = home_ / "Morrowfen/Kestrun/runs/photos";
};

TEST_F(JobHistoryUnprivilegedTest, UnreadableSummaryIsSkipped) {
  write_run("run-1", 1);
  write_run("run-2", 2);
  const std::string locked = runs_ + "/run-2/summary.json";
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // This check comes first because an account that may read any file would make the case prove
  // nothing.
  ASSERT_FALSE(can_read(locked)) << "the test runs with the power to read any file";

  const auto answer = job_history(store_, "photos");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(answer.value().find("\"run-1\""), std::string::npos);
  EXPECT_EQ(answer.value().find("\"run-2\""), std::string::npos);
}

TEST_F(JobHistoryUnprivilegedTest, RunsFolderThatCannotBeListedFailsWithTheSystemText) {
  write_run("run-1", 1);
  // Mode 0300 keeps write and search but not read, so the folder is found and the listing fails.
  ASSERT_EQ(chmod(runs_.c_str(), 0300), 0);
  ASSERT_FALSE(can_read(runs_)) << "the test runs with the power to read any folder";
  EXPECT_EQ(job_history(store_, "photos").error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace kestrun::app
