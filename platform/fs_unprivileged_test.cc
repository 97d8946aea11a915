/*
 * Checks the Permission denied failures of listing, opening, creating folders and publishing,
 * which only a user bound by file modes can see. restrict_access sets a mode and then confirms
 * with access() that it really blocks this process, so a run whose user ignores modes stops at the
 * fixture rather than passing or failing for the wrong reason. expect_denied checks the exact
 * EACCES text.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dir_handle.h"
#include "platform/file_reader.h"
#include "platform/fs.h"
#include "platform/testing/temp_dir.h"

namespace kestrun::platform {
namespace {

// Sets mode on path and checks that the refused access really is refused.
void restrict_access(const std::string& path, mode_t mode, int refused) {
  // An ASSERT in a helper returning void leaves only the helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test too.
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  ASSERT_NE(access(path.c_str(), refused), 0) << "fixture is still accessible: " << path;
}

template <typename T>
void expect_denied(const OsResult<T>& result) {
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "Permission denied (os error 13)");
}

TEST(Unprivileged, ListingAnUnreadableFolderFails) {
  test_support::TempDir tmp;
  test_support::write_file(tmp / "locked/inside", "x");
  ASSERT_NO_FATAL_FAILURE(restrict_access(tmp / "locked", 0, R_OK));
  expect_denied(DirHandle::open(tmp / "locked"));
  expect_denied(list_names(tmp / "locked"));
}

TEST(Unprivileged, OpeningAnUnreadableFileFails) {
  test_support::TempDir tmp;
  test_support::write_file(tmp / "secret", "x");
  ASSERT_NO_FATAL_FAILURE(restrict_access(tmp / "secret", 0, R_OK));
  expect_denied(FileReader::open(tmp / "secret"));
  expect_denied(read_file(tmp / "secret"));
}

// Mode 0444 allows reading names but not searching the folder: list_names needs only the names and
// succeeds, while the per-entry stat of DirHandle::list is refused.
TEST(Unprivileged, ListingAFolderWhoseEntriesCannotBeExaminedFails) {
  // Names readable, but no search permission: the per-entry stat is refused.
  test_support::TempDir tmp;
  test_support::write_file(tmp / "noexec/inside", "x");
  ASSERT_NO_FATAL_FAILURE(restrict_access(tmp / "noexec", 0444, X_OK));
  auto dir = DirHandle::open(tmp / "noexec");
  ASSERT_TRUE(dir.ok()) << dir.error().text();
  expect_denied(dir->list([](const ListedInfo&) {}));
  auto names = list_names(tmp / "noexec");
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names.value(), std::vector<std::string>{"inside"});
}

TEST(Unprivileged, CreatingFoldersInAReadOnlyFolderGivesThePermissionError) {
  test_support::TempDir tmp;
  test_support::make_dir(tmp / "ro");
  ASSERT_NO_FATAL_FAILURE(restrict_access(tmp / "ro", 0555, W_OK));
  // Both a deep and a one-level path fail at the first level that cannot be made inside ro.
  expect_denied(create_directories(tmp / "ro/a/b"));
  expect_denied(create_directories(tmp / "ro/a"));
}

TEST(Unprivileged, APublishThatCannotSyncItsFolderFails) {
  // Writable and searchable but not readable: the new name is made, and the
  // folder cannot be opened to make it durable.
  test_support::TempDir tmp;
  test_support::make_dir(tmp / "wx");
  // Mode 0300 allows creating names and searching but not reading, so the folder cannot be opened
  // for its sync.
  ASSERT_NO_FATAL_FAILURE(restrict_access(tmp / "wx", 0300, R_OK));
  auto staged = StagedFile::write(tmp / "wx/summary.json", "{}");
  ASSERT_TRUE(staged.ok()) << staged.error().text();
  // The new name is already in place, yet publish reports the failed folder sync.
  expect_denied(staged->publish());
}

}  // namespace
}  // namespace kestrun::platform
