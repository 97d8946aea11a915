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
// folder and another user's file are all refused.
TEST(FileLock, RefusesWhatAnotherUserCouldControl) {
  TempDir tmp;
  test_support::write_file(tmp / "target", "");
  test_support::make_symlink(tmp / "target", tmp / "link.lock");
  test_support::make_dir(tmp / "dir.lock");
  test_support::write_file(tmp / "theirs.lock", "");
  ASSERT_EQ(::chown((tmp / "theirs.lock").c_str(), 65534, 65534), 0);
  ASSERT_NE(::getuid(), 65534u);

  for (const char* name : {"link.lock", "dir.lock", "theirs.lock"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FileLock::acquire(tmp / name).ok());
  }
  EXPECT_FALSE(FileLock::acquire(tmp / std::string("nul\0.lock", 9)).ok());
}

}  // namespace
}  // namespace kestrun::platform
