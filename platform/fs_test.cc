/*
 * Checks the path-based calls of fs.h, each test in a fresh TempDir: listing, status, links,
 * directory creation, whole-file reads, staging and publishing with StagedFile, atomic
 * replacement, appending and path joining. Failures are compared by the exact OsError text or code
 * the system gives. killed_in runs code in a child that dies by SIGKILL, to see what a killed run
 * leaves, and take_folder_syncs hands over the folder syncs recorded so far, so tests take it once
 * to clear old records before the call under test and again after it.
 */
#include "platform/fs.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "platform/testing/file_size_limit.h"
#include "platform/testing/folder_syncs.h"
#include "platform/testing/temp_dir.h"

namespace kestrun::platform {
namespace {

using test_support::TempDir;

// list_names gives names in the system's order, so they are sorted before comparing; on failure it
// records a test failure and gives an empty list, which the caller's comparison then also flags.
std::vector<std::string> sorted_names(const std::string& dir) {
  auto names = list_names(dir);
  EXPECT_TRUE(names.ok()) << names.error().text();
  if (!names) return {};
  std::sort(names->begin(), names->end());
  return names.value();
}

TEST(ListNames, EmptyFolderGivesNoNames) {
  TempDir tmp;
  auto names = list_names(tmp.path());
  ASSERT_TRUE(names.ok());
  EXPECT_TRUE(names->empty());
}

// A link to a file fails as the file does, since the listing follows it, and a path below a plain
// file gives ENOTDIR, not ENOENT.
TEST(ListNames, FailsWithTheSystemErrorWhenThePathIsNoFolder) {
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
    auto names = list_names(c.path);
    ASSERT_FALSE(names.ok());
    EXPECT_EQ(names.error().text(), c.text);
  }
}

TEST(ListNames, GivesTheRawBytesOfEveryName) {
  TempDir tmp;
  // These two bytes do not form valid UTF-8; the name must come back byte for byte.
  const std::string odd = "bad-\xff\xfe-name";
  test_support::write_file(tmp / odd, "");
  test_support::make_dir(tmp / "dir");
  // The link's target does not exist, yet it is listed, since listing does no per-entry stat.
  test_support::make_symlink("x", tmp / "link");
  EXPECT_EQ(sorted_names(tmp.path()), (std::vector<std::string>{odd, "dir", "link"}));
}

// own is the kind lstat reports and followed the kind stat reports; a fifo stays a fifo either way
// and is never called a file.
TEST(FileStatus, FollowsLinksOnlyWhenAskedAndCallsOnlyARegularFileAFile) {
  TempDir tmp;
  test_support::make_dir(tmp / "dir");
  test_support::write_file(tmp / "plain", "x");
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
  const struct {
    const char* name;
    EntryKind own, followed;
  } cases[] = {
      {"dir", EntryKind::directory, EntryKind::directory},
      {"plain", EntryKind::file, EntryKind::file},
      {"fifo", EntryKind::fifo, EntryKind::fifo},
      {"link-to-dir", EntryKind::symlink, EntryKind::directory},
      {"link-to-fifo", EntryKind::symlink, EntryKind::fifo},
  };
  // Relative targets, so each link resolves inside tmp whatever its absolute path.
  test_support::make_symlink("dir", tmp / "link-to-dir");
  test_support::make_symlink("fifo", tmp / "link-to-fifo");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto own = file_status(tmp / c.name, false);
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(own->kind, c.own);
    auto followed = file_status(tmp / c.name, true);
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(followed->kind, c.followed);
  }
  auto missing = file_status(tmp / "nope", false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(ReadLink, GivesTheStoredTargetUnresolvedWhateverItsLength) {
  TempDir tmp;
  // Targets of 1 to 1000 bytes, with "..", "." and a 255-byte component, must come back whole and
  // exactly as stored.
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
  // readlink of something that is not a link fails with EINVAL.
  EXPECT_EQ(not_link.error().text(), "Invalid argument (os error 22)");
}

TEST(CanonicalPath, ResolvesLinksAndDots) {
  TempDir tmp;
  test_support::make_dir(tmp / "real/inner");
  test_support::make_symlink("real", tmp / "link");
  // tmp is resolved too, so the expected path has the same fully resolved prefix as the result.
  auto root = canonical_path(tmp.path());
  ASSERT_TRUE(root.ok());
  auto got = canonical_path(tmp / "link/inner/../inner");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), root.value() + "/real/inner");
  auto missing = canonical_path(tmp / "link/none");
  ASSERT_FALSE(missing.ok());
  // Only the last component is missing, and the call still fails with ENOENT.
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(CreateDirectories, MakesEveryMissingLevelAndAcceptsExistingOnes) {
  TempDir tmp;
  ASSERT_TRUE(create_directories(tmp / "a/b/c").ok());
  // Repeating the call, or naming the path with a trailing slash, is no error once the folders
  // exist.
  ASSERT_TRUE(create_directories(tmp / "a/b/c").ok());
  ASSERT_TRUE(create_directories(tmp / "a/b/").ok());
  auto status = file_status(tmp / "a/b/c", false);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->kind, EntryKind::directory);

  test_support::write_file(tmp / "file", "x");
  // A file at the path is not taken as an existing folder: EEXIST comes back.
  auto in_the_way = create_directories(tmp / "file");
  ASSERT_FALSE(in_the_way.ok());
  EXPECT_EQ(in_the_way.error().text(), "File exists (os error 17)");
  auto below_file = create_directories(tmp / "file/sub");
  ASSERT_FALSE(below_file.ok());
  EXPECT_EQ(below_file.error().text(), "Not a directory (os error 20)");
}

// Any existing name gives false, even a plain file, while a missing parent is a real error.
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

TEST(ReadFile, ReadsBinaryContentWhole) {
  TempDir tmp;
  const std::string path = tmp / "data";
  // Byte i holds i*31 cut to eight bits, so i=0 gives a NUL and i=9 gives 279-256=23; the content
  // is binary and includes NUL bytes.
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  test_support::write_file(path, big);
  auto back = read_file(path);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), big);

  auto missing = read_file(tmp / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

// Runs body in a child process, which body ends with SIGKILL while its files
// are still open, the way a run is killed between two writes; true when the
// child died that way.
bool killed_in(const std::function<void()>& body) {
  // A failed fork gives false, so the caller's assertion fails instead of testing nothing.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // body is meant to raise SIGKILL; if it returns, _exit(1) ends the child without the parent's
    // exit handlers, and the status then shows no signal, so the result is false.
    body();
    ::_exit(1);
  }
  int status = 0;
  // True only when this very child was reaped and died by SIGKILL.
  return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

using Stage = OsResult<StagedFile> (*)(const std::string&, std::string_view);

// While staged, the unnamed way leaves no name in the folder and the named way leaves exactly one,
// its temporary; in both, dropping the staged file leaves the folder empty.
TEST(StagedFile, ContentHasNoNameUntilPublishedAndNoneIsLeftWhenDropped) {
  const struct {
    const char* how;
    Stage stage;
    std::size_t names_while_staged;
  } cases[] = {{"unnamed", &StagedFile::write, 0}, {"named", &StagedFile::write_named, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir tmp;
    {
      auto dropped = c.stage(tmp / "report.html", "never named");
      ASSERT_TRUE(dropped.ok()) << dropped.error().text();
      EXPECT_EQ(sorted_names(tmp.path()).size(), c.names_while_staged);
    }
    // The scope has ended, so the destructor has dropped the unpublished content.
    EXPECT_TRUE(sorted_names(tmp.path()).empty());

    auto staged = c.stage(tmp / "summary.json", "whole");
    ASSERT_TRUE(staged.ok());
    ASSERT_TRUE(staged->publish().ok());
    EXPECT_EQ(sorted_names(tmp.path()), std::vector<std::string>{"summary.json"});
    EXPECT_EQ(test_support::read_file(tmp / "summary.json"), "whole");
  }
}

// summary.json is staged but never published, drift.csv is published, then the process is killed;
// only drift.csv may remain, which holds where write stages into an unnamed file.
TEST(StagedFile, AProcessKilledBetweenPublishingTwoFilesLeavesNoTemporary) {
  TempDir tmp;
  ASSERT_TRUE(killed_in([&] {
    auto summary = StagedFile::write(tmp / "summary.json", "{}");
    auto drift = StagedFile::write(tmp / "drift.csv", "path\n");
    // SIGKILL is raised only after a successful publish, so a failed step makes the child exit
    // normally and killed_in give false.
    if (summary.ok() && drift.ok() && drift->publish().ok()) ::raise(SIGKILL);
  }));
  EXPECT_EQ(sorted_names(tmp.path()), std::vector<std::string>{"drift.csv"});
  EXPECT_EQ(test_support::read_file(tmp / "drift.csv"), "path\n");
}

// Staging both ways, into a new name or over an existing file, each publish must sync exactly one
// folder, the resolved tmp folder, holding the new name.
TEST(StagedFile, PublishSyncsTheFolderOnceTheNewNameIsThere) {
  const struct {
    const char* how;
    Stage stage;
    bool replaces;
  } cases[] = {
      {"unnamed, new", &StagedFile::write, false},
      {"unnamed, over a file", &StagedFile::write, true},
      {"named, new", &StagedFile::write_named, false},
      {"named, over a file", &StagedFile::write_named, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir tmp;
    if (c.replaces) test_support::write_file(tmp / "summary.json", "old");
    auto staged = c.stage(tmp / "summary.json", "new");
    ASSERT_TRUE(staged.ok()) << staged.error().text();
    (void)test_support::take_folder_syncs();
    ASSERT_TRUE(staged->publish().ok());
    const auto syncs = test_support::take_folder_syncs();
    ASSERT_EQ(syncs.size(), 1u);
    // Compared with the resolved path, because the recorded folder is given resolved.
    EXPECT_EQ(syncs[0].folder, canonical_path(tmp.path()).value());
    EXPECT_EQ(syncs[0].names, std::vector<std::string>{"summary.json"});
  }
}

TEST(ReplaceFileAtomically, ReplacesContentAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const std::string path = tmp / "jobs.json";
  ASSERT_TRUE(replace_file_atomically(path, "first").ok());
  EXPECT_EQ(test_support::read_file(path), "first");
  ASSERT_TRUE(replace_file_atomically(path, "second, longer").ok());
  EXPECT_EQ(test_support::read_file(path), "second, longer");
  // Empty data is valid and leaves an empty file.
  ASSERT_TRUE(replace_file_atomically(path, "").ok());
  EXPECT_EQ(test_support::read_file(path), "");
  // Only the target is left: no temporary remains after any of the three replacements.
  EXPECT_EQ(sorted_names(tmp.path()), std::vector<std::string>{"jobs.json"});
}

TEST(ReplaceFileAtomically, FailureRemovesTheTemporaryFileAndKeepsTheTarget) {
  TempDir tmp;
  // The target is a folder holding a file, so nothing can replace it and the call fails with
  // EISDIR.
  test_support::write_file(tmp / "target/keep", "old");  // a folder cannot be renamed over
  auto failed = replace_file_atomically(tmp / "target", "new");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, EISDIR);
  // The temporary is gone and the folder and its content are untouched.
  EXPECT_EQ(sorted_names(tmp.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(test_support::read_file(tmp / "target/keep"), "old");

  auto no_folder = replace_file_atomically(tmp / "none/file", "x");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().code, ENOENT);
}

TEST(ReplaceFileAtomically, KeepsTheModeAndANewFileFollowsTheUmask) {
  TempDir tmp;
  const std::string path = tmp / "jobs.json";
  // 0666 less umask 027 gives 0640, the mode a new file must get.
  const mode_t saved = ::umask(027);
  ASSERT_TRUE(replace_file_atomically(path, "new").ok());
  const auto mode_of = [](const std::string& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode_of(path), 0640u);
  ::umask(saved);
  // Each mode set by chmod, read-only 0400 included, must survive the next replacement.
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
  // jobs.json points by absolute path to hop, which points relatively to real/jobs.json; both hops
  // must be followed.
  test_support::make_symlink(tmp / "hop", tmp / "jobs.json");  // a chain of two links
  test_support::make_symlink("missing.json", tmp / "dangling");
  (void)test_support::take_folder_syncs();
  ASSERT_TRUE(replace_file_atomically(tmp / "jobs.json", "new").ok());
  const auto syncs = test_support::take_folder_syncs();
  ASSERT_EQ(syncs.size(), 1u);  // the folder the new name is in, not the link's
  // The synced folder is the resolved real folder, not tmp where the links live.
  EXPECT_EQ(syncs[0].folder, canonical_path(tmp / "real").value());
  // A dangling link's missing target is created beside it, and the link stays a link.
  ASSERT_TRUE(replace_file_atomically(tmp / "dangling", "made").ok());
  EXPECT_EQ(test_support::read_file(tmp / "real/jobs.json"), "new");
  EXPECT_EQ(test_support::read_file(tmp / "missing.json"), "made");
  for (const char* link : {"jobs.json", "hop", "dangling"}) {
    auto status = file_status(tmp / link, false);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->kind, EntryKind::symlink) << link;
  }
  EXPECT_EQ(sorted_names(tmp / "real"), std::vector<std::string>{"jobs.json"});

  // A link pointing to itself fails with ELOOP rather than creating anything.
  test_support::make_symlink("loop", tmp / "loop");
  EXPECT_EQ(replace_file_atomically(tmp / "loop", "x").error().code, ELOOP);
}

// A path cut at its NUL would name tmp/a, so every call must fail and that file must keep its
// content.
TEST(Paths, APathHoldingANulByteIsRefusedRatherThanCutShort) {
  TempDir tmp;
  test_support::write_file(tmp / "a", "content");
  const std::string cut = tmp / std::string("a\0b", 3);
  EXPECT_FALSE(file_status(cut, true).ok());
  EXPECT_FALSE(canonical_path(cut).ok());
  EXPECT_FALSE(read_file(cut).ok());
  // A NUL at the very end is refused too.
  EXPECT_FALSE(list_names(tmp.path() + std::string("\0", 1)).ok());
  EXPECT_EQ(replace_file_atomically(cut, "x").error().text(), "path contains a NUL byte");
  EXPECT_EQ(test_support::read_file(tmp / "a"), "content");
}

// Reopening an existing file appends: the earlier lines stay before the new one.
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
  // Each call rewrites its own copy of the template in place, so the two chosen names differ and
  // neither keeps "XXXXXX".
  std::string first = tmp / "x-XXXXXX";
  std::string second = first;
  auto a = AppendableFile::create_private(first);
  auto b = AppendableFile::create_private(second);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.find("XXXXXX"), std::string::npos);
  ASSERT_TRUE(a.value()->append("table\n").ok());
  // close reports errors itself; after it the content is on disk and readable.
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
  // FileSizeLimit caps the file size for its scope. With 8 the second append takes nothing; with
  // 10 it takes two bytes, then fails, and those two are cut off again. Either way only the first
  // append's eight bytes remain.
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
    // Read after the scope ends, so the file is closed and the size limit lifted.
    EXPECT_EQ(test_support::read_file(tmp / "checkpoint"), c.kept);
  }
}

// A trailing slash on a is not doubled, an empty a gives b alone, an empty b leaves a trailing
// slash, and "/" with "a" gives "/a".
TEST(PathJoin, PutsOneSlashBetweenPieces) {
  const struct {
    const char* a;
    const char* b;
    const char* joined;
  } cases[] = {
      {"/src", "a", "/src/a"}, {"/src/", "a", "/src/a"}, {"", "a", "a"},
      {"/", "a", "/a"},        {"/src", "", "/src/"},    {"rel", "x/y", "rel/x/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_join(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

}  // namespace
}  // namespace kestrun::platform
