/*
 * Tests JobStore against a real temporary home folder, using a store bound to a data folder two
 * levels below it that the fixture never creates. Tests write or read jobs.json directly with the
 * helpers and check what load, find, add and save return, including their exact error texts.
 * Loading never creates folders. A damaged file fails as one "parse <path>" error whose single
 * cause is the reader's text, while system errors and invalid UTF-8 carry a bare message with no
 * cause. Saving writes a fixed pretty layout and leaves jobs.json as the only entry, even after a
 * failed write. Names match ignoring ASCII case only.
 */
#include "core/jobs/job_store.h"

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "platform/testing/file_size_limit.h"
#include "platform/testing/temp_dir.h"

namespace kestrun {
namespace {

using test_support::read_file;
using test_support::write_file;

// Collects the bare file names, not full paths, of the directory's direct entries, so a test can
// show that no stray file is left beside jobs.json; directory_iterator throws if dir does not
// exist.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Members are initialised in declaration order, so home_ must stay first: data_, file_ and store_
// are all derived from it. The store is const, so every call the tests make, add and save
// included, works on a const JobStore.
class JobStoreTest : public ::testing::Test {
 protected:
  test_support::TempDir home_;
  const std::string data_ = home_ / "Morrowfen/Kestrun";
  const std::string file_ = data_ + "/jobs.json";
  const JobStore store_{data_};
};

// A missing data folder is not an error: load yields an empty list and find reports the name as
// absent. Neither call creates any folder, which is checked on the topmost folder below home.
TEST_F(JobStoreTest, NoDataFolderReadsAsAnEmptyList) {
  const auto jobs = store_.load();
  ASSERT_TRUE(jobs.ok()) << jobs.error().message();
  EXPECT_TRUE(jobs->empty());
  EXPECT_EQ(store_.find("photos").error().message(), "no job named \"photos\"");
  EXPECT_FALSE(std::filesystem::exists(home_ / "Morrowfen"));
}

// One job in object form with its members in reverse order, one in array form with deep left out,
// which reads as false; white space before and after the array is accepted.
TEST_F(JobStoreTest, ReadsAnyArrayOfJobsSurroundedByWhiteSpace) {
  write_file(file_,
             " \r\n\t[{\"deep\":true,\"backup\":\"/b\",\"source\":\"/s\",\"name\":\"x\"},\n"
             "[\"y\",\"/s2\",\"/b2\"]]\n ");
  const auto jobs = store_.load();
  ASSERT_TRUE(jobs.ok()) << jobs.error().message();
  EXPECT_EQ(*jobs, (std::vector<Job>{{"x", "/s", "/b", true}, {"y", "/s2", "/b2", false}}));

  // An empty array is a valid, empty list rather than a parse failure.
  write_file(file_, "[]");
  EXPECT_TRUE(store_.load().value().empty());
}

TEST_F(JobStoreTest, DamagedListFailsWithParseAndThePath) {
  // Each text fails for its own reason: empty, white space only, trailing text, an extra bracket,
  // a leading byte-order mark, an object instead of an array, a job lacking source and backup, and
  // an unclosed array. Every one must surface as the same "parse <path>" message.
  for (const std::string text : {"", "  \n\r\n\t ", "[] x", "[]]", "\xEF\xBB\xBF[]", "{}", "[{\"name\":\"a\"}]",
                                 "[{\"name\":\"a\",\"source\":\"/s\",\"backup\":\"/b\"}"}) {
    write_file(file_, text);
    const auto jobs = store_.load();
    ASSERT_FALSE(jobs.ok()) << "'" << text << "' was read";
    EXPECT_EQ(jobs.error().message(), "parse " + file_);
    // Exactly one cause: the reader's text sits directly under the parse message, not nested
    // deeper.
    EXPECT_EQ(jobs.error().causes().size(), 1u) << "'" << text << "'";
  }
}

// full_text joins the message and its cause with ": ", so the path is followed by the first
// required member that is absent, here backup.
TEST_F(JobStoreTest, ParseErrorCarriesTheReadersTextAsItsCause) {
  write_file(file_, "[{\"name\":\"a\",\"source\":\"/s\"}]");
  const auto jobs = store_.load();
  ASSERT_FALSE(jobs.ok());
  EXPECT_EQ(jobs.error().full_text(), "parse " + file_ + ": missing field `backup`");
}

// The home path gets a byte that is not valid UTF-8; the message must still be UTF-8, so the
// expected text has only that byte replaced and the rest of the path unchanged.
TEST_F(JobStoreTest, ParseErrorShowsAPathThatIsNotUtf8AsReplacementCharacters) {
  const std::string odd_home = home_ / "d\xff";
  write_file(odd_home + "/Morrowfen/Kestrun/jobs.json", "x");
  EXPECT_EQ(JobStore{odd_home + "/Morrowfen/Kestrun"}.load().error().message(),
            "parse " + home_.path() + "/d\xEF\xBF\xBD/Morrowfen/Kestrun/jobs.json");
}

// Invalid UTF-8 inside the file is reported as a bare message with no "parse <path>" wrapper and
// no cause, unlike syntax and record faults.
TEST_F(JobStoreTest, BytesThatAreNotUtf8FailWithoutContext) {
  write_file(file_, "[[\"caf\xe9\",\"/s\",\"/b\"]]");
  const auto jobs = store_.load();
  ASSERT_FALSE(jobs.ok());
  EXPECT_EQ(jobs.error().message(), "stream did not contain valid UTF-8");
  EXPECT_TRUE(jobs.error().causes().empty());
}

// A directory standing where the list belongs must not read as "no list yet": load returns the
// operating system's error text, with no cause.
TEST_F(JobStoreTest, FolderInPlaceOfTheListIsASystemErrorNotAnEmptyList) {
  test_support::make_dir(file_);
  const auto jobs = store_.load();
  ASSERT_FALSE(jobs.ok());
  EXPECT_EQ(jobs.error().message(), "Is a directory (os error 21)");
  EXPECT_TRUE(jobs.error().causes().empty());
  // Adding goes no further than the failed load.
  EXPECT_EQ(store_.add(Job{"a", "/s", "/b", false}).error().message(), "Is a directory (os error 21)");
  // The failed add must leave the directory in place, neither replaced nor removed.
  EXPECT_TRUE(std::filesystem::is_directory(file_));
}

// An empty list is written as "[]" without a newline. A non-empty list uses two-space indentation,
// members in declared order, deep written even when true or false alike, escaped quotes in names,
// and no trailing newline.
TEST_F(JobStoreTest, SavedListHasTheFixedLayout) {
  ASSERT_TRUE(store_.save({}).ok());
  EXPECT_EQ(read_file(file_), "[]");

  ASSERT_TRUE(store_.save({Job{"Photos \"raw\"", "/home/me/Pictures", "/mnt/b", true}}).ok());
  EXPECT_EQ(read_file(file_),
            "[\n"
            "  {\n"
            "    \"name\": \"Photos \\\"raw\\\"\",\n"
            "    \"source\": \"/home/me/Pictures\",\n"
            "    \"backup\": \"/mnt/b\",\n"
            "    \"deep\": true\n"
            "  }\n"
            "]");
}

// Removing the folders after a first save shows that save makes them again instead of relying on
// earlier state. The second identical save checks overwriting an existing file, and afterwards the
// folder must hold jobs.json alone.
TEST_F(JobStoreTest, SaveRecreatesADeletedDataFolderAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(store_.save({Job{"a", "/s", "/b", false}}).ok());
  std::filesystem::remove_all(home_ / "Morrowfen");
  const std::vector<Job> jobs{{"a", "/s", "/b", false}, {"b", "/s", "/b", true}};
  ASSERT_TRUE(store_.save(jobs).ok());
  ASSERT_TRUE(store_.save(jobs).ok());
  EXPECT_EQ(store_.load().value(), jobs);
  EXPECT_EQ(names_in(data_), std::set<std::string>{"jobs.json"});
}

// A regular file where the topmost folder belongs stops folder creation. Only the "(os error "
// marker is checked, not the exact code or text.
TEST_F(JobStoreTest, SaveFailsWithTheSystemErrorWhenTheDataFolderCannotBeMade) {
  write_file(home_ / "Morrowfen", "a file where a folder belongs");
  const auto saved = store_.save({});
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().message().find("(os error "), std::string::npos) << saved.error().message();
  EXPECT_TRUE(saved.error().causes().empty());
}

// Duplicate checks fold ASCII letters only: "photos" blocks "Photos", but the two names that
// differ only in their non-ASCII first letter both go in. Names that differ by a leading space or
// one fewer letter are accepted too, and load returns all of them in the order they were added.
TEST_F(JobStoreTest, NamesCompareIgnoringAsciiCaseOnly) {
  ASSERT_TRUE(store_.add(Job{"photos", "/p", "/pb", false}).ok());
  const auto refused = store_.add(Job{"Photos", "/x", "/y", true});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "a job named \"Photos\" already exists");

  ASSERT_TRUE(store_.add(Job{"ärger", "/a", "/ab", false}).ok());
  ASSERT_TRUE(store_.add(Job{"Ärger", "/c", "/cb", true}).ok());
  ASSERT_TRUE(store_.add(Job{" photos", "/d", "/db", false}).ok());  // nothing is trimmed
  ASSERT_TRUE(store_.add(Job{"photo", "/e", "/eb", false}).ok());

  const auto jobs = store_.load();
  ASSERT_TRUE(jobs.ok());
  std::vector<std::string> names;
  for (const auto& job : *jobs) names.push_back(job.name);
  EXPECT_EQ(names, (std::vector<std::string>{"photos", "ärger", "Ärger", " photos", "photo"}));

  // "äRGER" finds only the entry whose first letter is the same and whose remaining ASCII letters
  // differ in case; "ÄRGER" likewise finds only the other entry.
  EXPECT_EQ(store_.find("PHOTOS").value(), (Job{"photos", "/p", "/pb", false}));
  EXPECT_EQ(store_.find("äRGER").value(), (Job{"ärger", "/a", "/ab", false}));
  EXPECT_EQ(store_.find("ÄRGER").value(), (Job{"Ärger", "/c", "/cb", true}));
  // A trailing space is significant in find as well.
  EXPECT_EQ(store_.find("photos ").error().message(), "no job named \"photos \"");
}

// Two stored names equal ignoring case are loaded as they are. find returns the exact match when
// there is one, and reports ambiguity when several match only ignoring case. add refuses a third
// spelling and leaves the file byte for byte unchanged.
TEST_F(JobStoreTest, HandEditedDuplicatesAreKeptFindTakesTheExactOneAddRefusesAThird) {
  const std::string text =
      "[{\"name\":\"Dup\",\"source\":\"/first\",\"backup\":\"/b\"},"
      "{\"name\":\"dUP\",\"source\":\"/second\",\"backup\":\"/b\",\"deep\":true}]";
  write_file(file_, text);
  EXPECT_EQ(store_.load().value().size(), 2u);
  EXPECT_EQ(store_.find("dUP").value(), (Job{"dUP", "/second", "/b", true}));
  EXPECT_EQ(store_.find("dup").error().message(), "more than one job is named \"dup\" ignoring letter case");
  EXPECT_EQ(store_.add(Job{"DUP", "/third", "/b", false}).error().message(), "a job named \"DUP\" already exists");
  EXPECT_EQ(read_file(file_), text);
}

// add loads before it writes, so a damaged file yields the parse error and is left exactly as it
// was.
TEST_F(JobStoreTest, AddLeavesADamagedListUntouched) {
  write_file(file_, "[{\"name\":\"a\"");
  const auto added = store_.add(Job{"b", "/s", "/b", false});
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().message(), "parse " + file_);
  EXPECT_EQ(read_file(file_), "[{\"name\":\"a\"");
}

// Within the limit's scope the larger second list cannot be written completely. The save must
// return the OS error text and leave the earlier list and folder contents as they were.
TEST_F(JobStoreTest, SaveOnAFullDiskFailsAndKeepsTheListAsItWas) {
  ASSERT_TRUE(store_.save({Job{"a", "/s", "/b", false}}).ok());
  const std::string before = read_file(file_);
  {
    test_support::FileSizeLimit full(16);  // the disk fills during the write
    const auto saved = store_.save({Job{"a", "/s", "/b", false}, Job{"b", "/s", "/b", true}});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message(), "File too large (os error 27)");
  }
  // The earlier content, already longer than the limit, is intact, so the failed save neither
  // truncated nor overwrote jobs.json.
  EXPECT_EQ(read_file(file_), before);
  EXPECT_EQ(names_in(data_), std::set<std::string>{"jobs.json"});
}

}  // namespace
}  // namespace kestrun
