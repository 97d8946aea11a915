#include "core/jobs/data_dir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/jobs/job_store.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace kestrun {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class DataDirTest : public ::testing::Test {
 protected:
  test_support::TempDir home_;
  test_support::ScopedEnv xdg_{"XDG_DATA_HOME", home_.path()};
  const std::string data_ = home_ / "Morrowfen/Kestrun";
};

TEST_F(DataDirTest, PathsLieBelowTheDataHomeAndNothingIsCreated) {
  EXPECT_EQ(data_dir().value(), data_);
  EXPECT_EQ(JobStore::locate().value().data_folder, data_);
  EXPECT_EQ(jobs_path(data_), data_ + "/jobs.json");
  EXPECT_EQ(runs_dir(data_, "photos").value(), data_ + "/runs/photos");
  EXPECT_EQ(runs_dir(data_, "a/b").value(), data_ + "/runs/a/b");
  EXPECT_FALSE(exists(home_ / "Morrowfen"));
}

TEST_F(DataDirTest, EveryCallLooksTheDataHomeUpAgain) {
  test_support::TempDir other;
  {
    test_support::ScopedEnv moved("XDG_DATA_HOME", other.path());
    EXPECT_EQ(data_dir().value(), other / "Morrowfen/Kestrun");
  }
  EXPECT_EQ(data_dir().value(), data_);
}

TEST_F(DataDirTest, RunsDirKeepsEveryAcceptedNameBelowRuns) {
  for (const std::string name : {"a/b", "..a", "a..", "...", ".hidden", "a/.b/c", "back\\slash", " spaced "}) {
    const auto dir = runs_dir(data_, name);
    ASSERT_TRUE(dir.ok()) << name << ": " << dir.error().message();
    EXPECT_EQ(dir.value(), data_ + "/runs/" + name);
  }
}

TEST_F(DataDirTest, RunsDirRefusesNamesThatWouldLeaveRuns) {
  // A NUL byte would cut the path short at the system call: "..\0" is "..".
  // An empty component would give two names one folder: "a", "a/" and "a//"
  // all name runs/a, "a/b" and "a//b" both runs/a/b.
  const std::vector<std::string> names{"",
                                       "/",
                                       "/etc",
                                       "//x",
                                       ".",
                                       "..",
                                       "./x",
                                       "../x",
                                       "a/..",
                                       "a/.",
                                       "a/./b",
                                       "a/../../x",
                                       "a/b/..",
                                       std::string("..\0", 3),
                                       std::string("a\0/x", 4),
                                       "a/",
                                       "a//",
                                       "a//b",
                                       "a/b/"};
  for (const std::string& name : names) {
    const auto dir = runs_dir(data_, name);
    ASSERT_FALSE(dir.ok()) << "'" << name << "' gave " << dir.value();
    EXPECT_EQ(dir.error().message(), "job name cannot be used as a folder name: " + name);
    EXPECT_TRUE(dir.error().causes().empty());
  }
}

TEST(DataDirLookupTest, NoUsableDataHomeFailsTheLookup) {
  test_support::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  test_support::ScopedEnv home("HOME", std::nullopt);
  const std::string text = "could not determine the user data directory";
  EXPECT_EQ(data_dir().error().message(), text);
  // Not an empty list: a job list that cannot be located is an error.
  const auto store = JobStore::locate();
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().message(), text);
  EXPECT_TRUE(store.error().causes().empty());
}

}  // namespace
}  // namespace kestrun
