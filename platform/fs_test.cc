#include "platform/fs.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "platform/testing/file_size_limit.h"
#include "platform/testing/temp_dir.h"

namespace kestrun::platform {
namespace {

using test_support::TempDir;

std::map<std::string, DirEntryInfo> by_name(std::vector<DirEntryInfo> entries) {
  std::map<std::string, DirEntryInfo> map;
  for (auto& e : entries) map.emplace(e.name, std::move(e));
  return map;
}

std::vector<std::string> sorted_names(const std::string& dir) {
  auto names = list_names(dir);
  EXPECT_TRUE(names.ok()) << names.error().text();
  if (!names) return {};
  std::sort(names->begin(), names->end());
  return names.value();
}

TEST(ListDirectory, ReportsKindAndSizeOfEachEntryWithoutFollowingLinks) {
  TempDir tmp;
  test_support::write_file(tmp / "file.txt", "hello");
  test_support::write_file(tmp / "empty", "");
  test_support::make_dir(tmp / "sub");
  test_support::write_file(tmp / "sub/inner", "not listed");
  test_support::make_symlink("sub", tmp / "link-to-dir");
  test_support::make_symlink("nowhere/at/all", tmp / "dangling");
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);

  auto listed = list_directory(tmp.path());
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  auto entries = by_name(std::move(listed).value());

  struct Expected {
    const char* name;
    EntryType type;
    std::uint64_t size;
  };
  const Expected cases[] = {
      {"file.txt", EntryType::file, 5},
      {"empty", EntryType::file, 0},
      {"link-to-dir", EntryType::symlink, 3},  // size of a link is its target's length
      {"dangling", EntryType::symlink, 14},
      {"fifo", EntryType::file, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(entries.count(c.name), 1u);
    EXPECT_EQ(entries[c.name].type, c.type);
    EXPECT_EQ(entries[c.name].size, c.size);
  }
  ASSERT_EQ(entries.count("sub"), 1u);
  EXPECT_EQ(entries["sub"].type, EntryType::directory);
  EXPECT_EQ(entries.size(), 6u);  // no "." or "..", nothing from below sub
}

TEST(ListDirectory, ConvertsModificationTimesExactlyToHundredsOfNanosecondsSince1601) {
  TempDir tmp;
  const std::uint64_t times[] = {
      133000000001234567ULL,                 // 2022, odd 100-ns digit
      116444736000000000ULL,                 // the Unix epoch itself
      116444736000000000ULL - 12345678901,  // before 1970
      116444736000000000ULL + 1,
  };
  for (std::size_t i = 0; i < std::size(times); ++i) {
    const std::string path = tmp / ("f" + std::to_string(i));
    test_support::write_file(path, "x");
    test_support::set_mtime(path, times[i]);
  }
  test_support::make_symlink("f0", tmp / "link");
  test_support::set_mtime(tmp / "link", 130000000000000001ULL);

  auto listed = list_directory(tmp.path());
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  auto entries = by_name(std::move(listed).value());
  for (std::size_t i = 0; i < std::size(times); ++i) {
    EXPECT_EQ(entries["f" + std::to_string(i)].mtime, times[i]) << i;
  }
  EXPECT_EQ(entries["link"].mtime, 130000000000000001ULL);  // the link's own time

  auto status = file_status(tmp / "f0", false);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->mtime, times[0]);
}

TEST(ListDirectory, EmptyFolderGivesEmptyListing) {
  TempDir tmp;
  auto listed = list_directory(tmp.path());
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
  auto names = list_names(tmp.path());
  ASSERT_TRUE(names.ok());
  EXPECT_TRUE(names->empty());
}

TEST(ListDirectory, FailsWithTheSystemErrorWhenThePathIsNoFolder) {
  TempDir tmp;
  test_support::write_file(tmp / "plain", "x");
  test_support::make_symlink("plain", tmp / "link-to-file");
  const struct {
    std::string path;
    const char* text;
  } cases[] = {
      {tmp / "missing", "No such file or directory (os error 2)"},
      {tmp / "plain", "Not a directory (os error 20)"},
      {tmp / "link-to-file", "Not a directory (os error 20)"},
      {tmp / "plain/below", "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto listed = list_directory(c.path);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().text(), c.text);
    auto names = list_names(c.path);
    ASSERT_FALSE(names.ok());
    EXPECT_EQ(names.error().text(), c.text);
  }
}

TEST(ListNames, GivesTheRawBytesOfEveryName) {
  TempDir tmp;
  const std::string odd = "bad-\xff\xfe-name";
  test_support::write_file(tmp / odd, "");
  test_support::make_dir(tmp / "dir");
  test_support::make_symlink("x", tmp / "link");
  EXPECT_EQ(sorted_names(tmp.path()), (std::vector<std::string>{odd, "dir", "link"}));
}

TEST(FileStatus, FollowsLinksOnlyWhenAsked) {
  TempDir tmp;
  test_support::make_dir(tmp / "dir");
  test_support::make_symlink("dir", tmp / "link");
  auto followed = file_status(tmp / "link", true);
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed->type, EntryType::directory);
  auto own = file_status(tmp / "link", false);
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(own->type, EntryType::symlink);
  auto missing = file_status(tmp / "nope", false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(ReadLink, GivesTheStoredTargetUnresolvedWhateverItsLength) {
  TempDir tmp;
  const std::string targets[] = {"a", "../up/./x", std::string(1000, 'z'), std::string(255, 'q') + "/r"};
  for (std::size_t i = 0; i < std::size(targets); ++i) {
    const std::string link = tmp / ("l" + std::to_string(i));
    test_support::make_symlink(targets[i], link);
    auto got = read_link(link);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got.value(), targets[i]);
  }
  test_support::write_file(tmp / "plain", "");
  auto not_link = read_link(tmp / "plain");
  ASSERT_FALSE(not_link.ok());
  EXPECT_EQ(not_link.error().text(), "Invalid argument (os error 22)");
}

TEST(CanonicalPath, ResolvesLinksAndDots) {
  TempDir tmp;
  test_support::make_dir(tmp / "real/inner");
  test_support::make_symlink("real", tmp / "link");
  auto root = canonical_path(tmp.path());
  ASSERT_TRUE(root.ok());
  auto got = canonical_path(tmp / "link/inner/../inner");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), root.value() + "/real/inner");
  auto missing = canonical_path(tmp / "link/none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(CreateDirectories, MakesEveryMissingLevelAndAcceptsExistingOnes) {
  TempDir tmp;
  ASSERT_TRUE(create_directories(tmp / "a/b/c").ok());
  ASSERT_TRUE(create_directories(tmp / "a/b/c").ok());
  ASSERT_TRUE(create_directories(tmp / "a/b/").ok());
  auto status = file_status(tmp / "a/b/c", false);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->type, EntryType::directory);

  test_support::write_file(tmp / "file", "x");
  auto in_the_way = create_directories(tmp / "file");
  ASSERT_FALSE(in_the_way.ok());
  EXPECT_EQ(in_the_way.error().text(), "File exists (os error 17)");
  auto below_file = create_directories(tmp / "file/sub");
  ASSERT_FALSE(below_file.ok());
  EXPECT_EQ(below_file.error().text(), "Not a directory (os error 20)");
}

TEST(CreateDirectoryExclusive, TellsWhetherItMadeTheFolder) {
  TempDir tmp;
  auto first = create_directory_exclusive(tmp / "run");
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first.value());
  auto second = create_directory_exclusive(tmp / "run");
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second.value());
  test_support::write_file(tmp / "file", "");
  auto over_file = create_directory_exclusive(tmp / "file");
  ASSERT_TRUE(over_file.ok());
  EXPECT_FALSE(over_file.value());
  auto no_parent = create_directory_exclusive(tmp / "none/run");
  ASSERT_FALSE(no_parent.ok());
  EXPECT_EQ(no_parent.error().code, ENOENT);
}

TEST(ReadWriteFile, RoundTripsBinaryContentAndTruncates) {
  TempDir tmp;
  const std::string path = tmp / "data";
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  ASSERT_TRUE(write_file(path, big).ok());
  auto back = read_file(path);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), big);

  ASSERT_TRUE(write_file(path, "short").ok());
  EXPECT_EQ(test_support::read_file(path), "short");

  auto missing = read_file(tmp / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  auto no_folder = write_file(tmp / "none/data", "x");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().code, ENOENT);
}

TEST(ReplaceFileAtomically, ReplacesContentAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const std::string path = tmp / "jobs.json";
  ASSERT_TRUE(replace_file_atomically(path, "first").ok());
  EXPECT_EQ(test_support::read_file(path), "first");
  ASSERT_TRUE(replace_file_atomically(path, "second, longer").ok());
  EXPECT_EQ(test_support::read_file(path), "second, longer");
  ASSERT_TRUE(replace_file_atomically(path, "").ok());
  EXPECT_EQ(test_support::read_file(path), "");
  EXPECT_EQ(sorted_names(tmp.path()), std::vector<std::string>{"jobs.json"});
}

TEST(ReplaceFileAtomically, FailureRemovesTheTemporaryFileAndKeepsTheTarget) {
  TempDir tmp;
  test_support::write_file(tmp / "target/keep", "old");  // a folder cannot be renamed over
  auto failed = replace_file_atomically(tmp / "target", "new");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, EISDIR);
  EXPECT_EQ(sorted_names(tmp.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(test_support::read_file(tmp / "target/keep"), "old");

  auto no_folder = replace_file_atomically(tmp / "none/file", "x");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().code, ENOENT);
}

TEST(ReplaceFileAtomically, KeepsTheModeAndANewFileFollowsTheUmask) {
  TempDir tmp;
  const std::string path = tmp / "jobs.json";
  const mode_t saved = ::umask(027);
  ASSERT_TRUE(replace_file_atomically(path, "new").ok());
  const auto mode_of = [](const std::string& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode_of(path), 0640u);
  ::umask(saved);
  for (const mode_t mode : {0600u, 0664u, 0400u}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(replace_file_atomically(path, "again").ok());
    EXPECT_EQ(mode_of(path), mode);
  }
}

TEST(ReplaceFileAtomically, ThroughALinkReplacesTheFileItPointsTo) {
  TempDir tmp;
  test_support::write_file(tmp / "real/jobs.json", "old");
  test_support::make_symlink("real/jobs.json", tmp / "hop");
  test_support::make_symlink(tmp / "hop", tmp / "jobs.json");  // a chain of two links
  test_support::make_symlink("missing.json", tmp / "dangling");
  ASSERT_TRUE(replace_file_atomically(tmp / "jobs.json", "new").ok());
  ASSERT_TRUE(replace_file_atomically(tmp / "dangling", "made").ok());
  EXPECT_EQ(test_support::read_file(tmp / "real/jobs.json"), "new");
  EXPECT_EQ(test_support::read_file(tmp / "missing.json"), "made");
  for (const char* link : {"jobs.json", "hop", "dangling"}) {
    auto status = file_status(tmp / link, false);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->type, EntryType::symlink) << link;
  }
  EXPECT_EQ(sorted_names(tmp / "real"), std::vector<std::string>{"jobs.json"});

  test_support::make_symlink("loop", tmp / "loop");
  EXPECT_EQ(replace_file_atomically(tmp / "loop", "x").error().code, ELOOP);
}

TEST(ReadableFile, ReadsInPiecesToTheEnd) {
  TempDir tmp;
  test_support::write_file(tmp / "f", "abcdefg");
  auto file = ReadableFile::open(tmp / "f");
  ASSERT_TRUE(file.ok());
  std::string got;
  char buffer[3];
  for (;;) {
    auto n = file.value()->read(buffer, sizeof buffer);
    ASSERT_TRUE(n.ok());
    if (n.value() == 0) break;
    EXPECT_LE(n.value(), sizeof buffer);
    got.append(buffer, n.value());
  }
  EXPECT_EQ(got, "abcdefg");
  auto missing = ReadableFile::open(tmp / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(ReadableFile, RefusesFifosAndDevicesWithoutWaiting) {
  TempDir tmp;
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
  for (const std::string& path : {tmp / "fifo", std::string("/dev/zero")}) {
    auto file = ReadableFile::open(path);
    ASSERT_FALSE(file.ok()) << path;
    EXPECT_EQ(file.error().text(), "not a regular file");
  }
  // A folder still opens; reading it gives the system's error.
  auto dir = read_file(tmp.path());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(), "Is a directory (os error 21)");
}

TEST(Paths, APathHoldingANulByteIsRefusedRatherThanCutShort) {
  TempDir tmp;
  test_support::write_file(tmp / "a", "content");
  const std::string cut = tmp / std::string("a\0b", 3);
  EXPECT_FALSE(file_status(cut, true).ok());
  EXPECT_FALSE(canonical_path(cut).ok());
  EXPECT_FALSE(read_file(cut).ok());
  EXPECT_FALSE(list_directory(tmp.path() + std::string("\0", 1)).ok());
  EXPECT_EQ(write_file(cut, "x").error().text(), "path contains a NUL byte");
  EXPECT_EQ(test_support::read_file(tmp / "a"), "content");
}

TEST(AppendableFile, CreatesOrAppendsWithoutTruncating) {
  TempDir tmp;
  {
    auto file = AppendableFile::open(tmp / "new");
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.value()->append("one\n").ok());
    ASSERT_TRUE(file.value()->append("two\n").ok());
  }
  auto again = AppendableFile::open(tmp / "new");
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(again.value()->append("three\n").ok());
  EXPECT_EQ(test_support::read_file(tmp / "new"), "one\ntwo\nthree\n");
  auto no_folder = AppendableFile::open(tmp / "none/file");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().code, ENOENT);
}

TEST(AppendableFile, CreatePrivateMakesANewOwnerOnlyFileFromTheTemplate) {
  TempDir tmp;
  std::string first = tmp / "x-XXXXXX";
  std::string second = first;
  auto a = AppendableFile::create_private(first);
  auto b = AppendableFile::create_private(second);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.find("XXXXXX"), std::string::npos);
  ASSERT_TRUE(a.value()->append("table\n").ok());
  ASSERT_TRUE(a.value()->close().ok());
  EXPECT_EQ(test_support::read_file(first), "table\n");
  struct stat st;
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  std::string no_folder = tmp / "none/x-XXXXXX";
  auto missing = AppendableFile::create_private(no_folder);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ENOENT);
}

using test_support::FileSizeLimit;

TEST(AppendableFile, ReportsAFullFileAndLeavesNoPartOfTheFailedAppend) {
  const struct {
    rlim_t limit;
    const char* kept;
  } cases[] = {
      {8, "12345678"},   // the limit falls between two appends
      {10, "12345678"},  // the second append is cut short, refused, and cut off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    TempDir tmp;
    {
      FileSizeLimit limit(c.limit);
      auto file = AppendableFile::open(tmp / "checkpoint");
      ASSERT_TRUE(file.ok());
      ASSERT_TRUE(file.value()->append("12345678").ok());
      auto full = file.value()->append("abcdef");
      ASSERT_FALSE(full.ok());
      EXPECT_EQ(full.error().text(), "File too large (os error 27)");
    }
    EXPECT_EQ(test_support::read_file(tmp / "checkpoint"), c.kept);
  }
}

TEST(PathJoin, PutsOneSlashBetweenPieces) {
  const struct {
    const char* a;
    const char* b;
    const char* joined;
  } cases[] = {
      {"/src", "a", "/src/a"},
      {"/src/", "a", "/src/a"},
      {"", "a", "a"},
      {"/", "a", "/a"},
      {"/src", "", "/src/"},
      {"rel", "x/y", "rel/x/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_join(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

}  // namespace
}  // namespace kestrun::platform
