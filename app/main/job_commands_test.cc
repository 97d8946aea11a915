/*
 * Drives list_jobs, add_job and remove_job through invoke against a temporary data home, then
 * checks both the answers and what jobs.json holds afterwards. Each fixture test starts with a
 * source folder and a backup folder in place, and list() reads the stored list back as the page
 * would. The tests pin down the order of add_job's checks, that a refusal writes nothing, and
 * which stored job a remove picks when names clash ignoring letter case.
 */
#include "app/main/job_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <gtest/gtest.h>

#include "app/main/testing/invoke_test_support.h"

namespace kestrun::app {
namespace {

using invoke_testing::DataHomeTest;
using invoke_testing::invoke;
using kestrun::test_support::make_dir;
using kestrun::test_support::make_symlink;
using kestrun::test_support::read_file;
using kestrun::test_support::write_file;
using nlohmann::json;

// The arguments of one add_job call; deep is false unless a case passes true.
json add_args(const std::string& name, const std::string& source, const std::string& backup, bool deep = false) {
  return {{"name", name}, {"source", source}, {"backup", backup}, {"deep", deep}};
}

class JobCommandsTest : public DataHomeTest {
 protected:
  // Both folders exist from the start, so a case fails on a folder only when it names some other
  // path.
  void SetUp() override {
    make_dir(src());
    make_dir(bak());
  }
  std::string src() const { return tmp_ / "src"; }
  std::string bak() const { return tmp_ / "bak"; }
  bool exists(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  std::string list() const { return invoke("list_jobs", json::object()).resolved(); }
};

TEST_F(JobCommandsTest, ListJobsWithoutAListIsEmpty) { EXPECT_EQ(list(), "[]"); }

TEST_F(JobCommandsTest, ListJobsAnswersTheStoresParseError) {
  write_file(jobs_json(), "{not json");
  EXPECT_EQ(invoke("list_jobs", json::object()).rejected(), "parse " + jobs_json());
}

TEST_F(JobCommandsTest, AddJobStoresTheTrimmedNameAndTheFoldersAsPassed) {
  // The leading space and tab, the U+3000 and the newline are all trimmed, which leaves Nightly;
  // the folders are stored exactly as passed.
  EXPECT_EQ(invoke("add_job", add_args(" \t Nightly\u3000\n", src(), bak(), true)).resolved(), "null");
  // Another job whose folders are a link to a folder (with a trailing slash)
  // and a relative path whose name ends in a space: both stored as given.
  make_symlink(src(), tmp_ / "link");
  make_dir(tmp_ / "rel ");
  char old_cwd[PATH_MAX];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  // The backup "rel " names a folder only when resolved from tmp_, so the call runs there; the old
  // directory is restored before the answer is checked, so a failing check cannot leave the test
  // in tmp_.
  ASSERT_EQ(chdir(tmp_.path().c_str()), 0);
  const auto second = invoke("add_job", add_args("second", tmp_ / "link/", "rel ", false));
  ASSERT_EQ(chdir(old_cwd), 0);
  EXPECT_EQ(second.resolved(), "null");

  json expected = json::array();
  expected.push_back({{"name", "Nightly"}, {"source", src()}, {"backup", bak()}, {"deep", true}});
  expected.push_back({{"name", "second"}, {"source", tmp_ / "link/"}, {"backup", "rel "}, {"deep", false}});
  // Comparing parsed values shows each field as passed, the trailing slash and the trailing space
  // included.
  EXPECT_EQ(json::parse(list()), expected);
  // The members come in declared order on the wire.
  EXPECT_EQ(list().rfind("[{\"name\":\"Nightly\",\"source\":", 0), 0u) << list();

  // Names that differ only in letter case count as one: Nightly is already stored, so NIGHTLY is
  // refused and the list keeps its two jobs.
  EXPECT_EQ(invoke("add_job", add_args("NIGHTLY", src(), bak())).rejected(), "a job named \"NIGHTLY\" already exists");
  EXPECT_EQ(json::parse(list()).size(), 2u);
  EXPECT_FALSE(exists(data_dir() + "/runs")) << "adding a job creates no runs folder";
}

TEST_F(JobCommandsTest, AddJobErrorsComeInCheckOrderAndWriteNothing) {
  write_file(tmp_ / "file", "x");
  make_symlink(src(), tmp_ / "src-link");
  const std::string missing = tmp_ / "missing";
  struct Case {
    std::string name, source, backup, error;
  };
  // The cases follow the order of the checks: name, source, backup, then the two folders compared.
  // Where a case also gives missing folders, a later check would fail too, so the expected text
  // shows which check ran first. The source " " + src() keeps its leading space and therefore
  // names no folder.
  const Case cases[] = {
      {" \t\r\n", missing, missing, "give the job a name"},
      {"\u00a0\u3000\u2028", missing, missing, "give the job a name"},
      {"", src(), bak(), "give the job a name"},
      // A name that cannot be a runs folder is refused before the folders are looked at.
      {" .. ", missing, missing, "job name cannot be used as a folder name: .."},
      {"/etc", missing, missing, "job name cannot be used as a folder name: /etc"},
      {"a/../b", src(), bak(), "job name cannot be used as a folder name: a/../b"},
      {"a/", src(), bak(), "job name cannot be used as a folder name: a/"},
      {"a//b", src(), bak(), "job name cannot be used as a folder name: a//b"},
      {"n", tmp_ / "file", missing, "source is not a folder: " + (tmp_ / "file")},
      {"n", missing, bak(), "source is not a folder: " + missing},
      {"n", "", bak(), "source is not a folder: "},
      {"n", " " + src(), bak(), "source is not a folder:  " + src()},
      {"n", src(), tmp_ / "file", "backup is not a folder: " + (tmp_ / "file")},
      {"n", src(), "", "backup is not a folder: "},
      // One folder twice, however it is spelt: no run of it could ever start.
      {"n", src(), src(), "backup is the same folder as the source: " + src()},
      {"n", src(), tmp_ / "src-link", "backup is the same folder as the source: " + (tmp_ / "src-link")},
      {"n", tmp_ / "src-link/", tmp_ / "bak/../src",
       "backup is the same folder as the source: " + (tmp_ / "bak/../src")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " | " + c.source + " | " + c.backup);
    EXPECT_EQ(invoke("add_job", add_args(c.name, c.source, c.backup)).rejected(), c.error);
  }
  // No case got as far as writing, so no jobs.json was created.
  EXPECT_FALSE(exists(jobs_json()));
}

TEST_F(JobCommandsTest, AddJobWithoutADataFolderChecksTheFoldersFirst) {
  // With both variables unset the data folder cannot be found, yet the first two cases still
  // answer their folder errors; the store error appears only once both folders pass.
  invoke_testing::ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
  invoke_testing::ScopedEnv no_home("HOME", std::nullopt);
  const std::string missing = tmp_ / "missing";
  const struct {
    std::string source, backup, error;
  } cases[] = {
      {missing, bak(), "source is not a folder: " + missing},
      {src(), missing, "backup is not a folder: " + missing},
      {src(), bak(), "could not determine the user data directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(invoke("add_job", add_args("n", c.source, c.backup)).rejected(), c.error);
  }
}

TEST_F(JobCommandsTest, RemoveJobRemovesTheJobTheNamePicksAndKeepsTheRestInOrder) {
  // A hand-edited list may hold names equal ignoring case, and a name twice.
  const std::string text = R"([
  {"name": "Nightly", "source": "/a", "backup": "/b"},
  {"name": "other", "source": "/c", "backup": "/d", "deep": true},
  {"name": "nIGHTLY", "source": "/e", "backup": "/f"},
  {"name": "Nightly ", "source": "/g", "backup": "/h"},
  {"name": "Nightly", "source": "/i", "backup": "/j"}
])";
  write_file(jobs_json(), text);
  // NIGHTLY equals three stored names ignoring case and equals none of them exactly, so it is
  // refused and the file stays byte for byte as written.
  EXPECT_EQ(invoke("remove_job", {{"name", "NIGHTLY"}}).rejected(),
            "more than one job is named \"NIGHTLY\" ignoring letter case");
  EXPECT_EQ(read_file(jobs_json()), text);

  // An exact match picks Nightly in spite of its case-insensitive twins, and both entries with
  // those bytes are removed; the rest keep their order and come back with deep written out.
  EXPECT_EQ(invoke("remove_job", {{"name", "Nightly"}}).resolved(), "null");
  EXPECT_EQ(list(), R"([{"name":"other","source":"/c","backup":"/d","deep":true},)"
                    R"({"name":"nIGHTLY","source":"/e","backup":"/f","deep":false},)"
                    R"({"name":"Nightly ","source":"/g","backup":"/h","deep":false}])");
  // Now NIGHTLY picks nIGHTLY alone, because "Nightly " differs by its trailing space; after that,
  // OTHER picks other.
  EXPECT_EQ(invoke("remove_job", {{"name", "NIGHTLY"}}).resolved(), "null");
  EXPECT_EQ(invoke("remove_job", {{"name", "OTHER"}}).resolved(), "null");
  EXPECT_EQ(list(), R"([{"name":"Nightly ","source":"/g","backup":"/h","deep":false}])");
}

TEST_F(JobCommandsTest, RemoveJobWithoutAMatchWritesNothing) {
  // No jobs.json: none is created.
  EXPECT_EQ(invoke("remove_job", {{"name", "Nightly"}}).rejected(), "no job named \"Nightly\"");
  EXPECT_FALSE(exists(jobs_json()));

  ASSERT_EQ(invoke("add_job", add_args("Nightly", src(), bak())).resolved(), "null");
  const std::string before = read_file(jobs_json());
  kestrun::test_support::set_mtime(jobs_json(), 130000000000000000ULL);  // a moment in 2012
  // The name is not trimmed here, so " Nightly" picks no job.
  EXPECT_EQ(invoke("remove_job", {{"name", " Nightly"}}).rejected(), "no job named \" Nightly\"");
  EXPECT_EQ(read_file(jobs_json()), before);
  struct stat st;
  ASSERT_EQ(::stat(jobs_json().c_str(), &st), 0);
  // The modification time still equals the one set above, so the file was not rewritten, not even
  // with the same bytes.
  EXPECT_EQ(st.st_mtim.tv_sec, (130000000000000000LL - 116444736000000000LL) / 10000000);
}

TEST_F(JobCommandsTest, RemoveJobAnswersTheStoresLoadError) {
  // The text after the array makes the load fail, and that error is the answer.
  write_file(jobs_json(), "[] x");
  EXPECT_EQ(invoke("remove_job", {{"name", "a"}}).rejected(), "parse " + jobs_json());
}

}  // namespace
}  // namespace kestrun::app
