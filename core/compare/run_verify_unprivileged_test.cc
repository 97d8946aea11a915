/*
 * Checks that run_verify fails when the run's checkpoint exists but cannot be read, returning the
 * open error unchanged.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/compare/run_verify.h"
#include "platform/testing/temp_dir.h"

namespace kestrun {
namespace {

TEST(RunVerifyUnprivileged, UnreadableCheckpointFailsTheRun) {
  test_support::TempDir t;
  test_support::write_file(t / "src/a.txt", "a");
  test_support::write_file(t / "bk/a.txt", "a");
  const std::string checkpoint = t / "run/checkpoint.jsonl";
  test_support::write_file(checkpoint, "");
  // Mode 0200 leaves the owner write permission only.
  ASSERT_EQ(::chmod(checkpoint.c_str(), 0200), 0);
  // A process that bypasses permission checks could still open the file, so the test first checks
  // that the open really fails.
  const int fd = ::open(checkpoint.c_str(), O_RDONLY);
  if (fd >= 0) ::close(fd);
  ASSERT_LT(fd, 0) << "the fixture must be unreadable";

  auto out = run_verify(t / "src", t / "bk", false, t / "run", "run-1", [](const DirRecord&, const Counts&) {});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().full_text(), "open checkpoint " + checkpoint + ": Permission denied (os error 13)");
}

}  // namespace
}  // namespace kestrun
