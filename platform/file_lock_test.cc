#include "platform/file_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace kestrun::platform {
namespace {

using test_support::TempDir;

TEST(FileLock, CreatesAMissingLockFileForThisUserOnly) {
  TempDir tmp;
  const std::string path = tmp / "app.lock";
  {
    auto lock = FileLock::acquire(path);
    ASSERT_TRUE(lock.ok()) << lock.error().text();
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  // Released with the lock, so it can be taken again.
  EXPECT_TRUE(FileLock::acquire(path).ok());
}

// Whoever could swap the lock file could hold or break the lock: a link, a
// folder, a fifo and another user's file are all refused.
TEST(FileLock, RefusesWhatAnotherUserCouldControl) {
  TempDir tmp;
  test_support::write_file(tmp / "target", "");
  test_support::make_symlink(tmp / "target", tmp / "link.lock");
  test_support::make_dir(tmp / "dir.lock");
  ASSERT_EQ(::mkfifo((tmp / "fifo.lock").c_str(), 0600), 0);
  test_support::write_file(tmp / "theirs.lock", "");
  ASSERT_EQ(::chown((tmp / "theirs.lock").c_str(), 65534, 65534), 0);
  ASSERT_NE(::getuid(), 65534u);

  const struct {
    std::string name;
    const char* text;
  } cases[] = {
      {"link.lock", "Too many levels of symbolic links (os error 40)"},
      {"dir.lock", "Is a directory (os error 21)"},
      {"fifo.lock", "not a regular file of this user"},
      {"theirs.lock", "not a regular file of this user"},
      {std::string("nul\0.lock", 9), "path contains a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lock = FileLock::acquire(tmp / c.name);
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().text(), c.text);
  }
}

}  // namespace
}  // namespace kestrun::platform
