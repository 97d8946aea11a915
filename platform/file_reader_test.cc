/*
 * Checks FileReader: reading a regular file in pieces until a read gives 0, the system's error for
 * a missing file, and the refusal of fifos and devices at open, before any read could block.
 */
#include "platform/file_reader.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/testing/temp_dir.h"

namespace kestrun::platform {
namespace {

using test_support::TempDir;
using test_support::write_file;

TEST(FileReader, ReadsInPiecesToTheEnd) {
  TempDir tmp;
  write_file(tmp / "f", "abcdefg");
  auto file = FileReader::open(tmp / "f");
  ASSERT_TRUE(file.ok());
  std::string got;
  // A three-byte buffer makes seven bytes take reads of 3, 3 and 1; the fourth read gives 0 and
  // ends the loop.
  char buffer[3];
  for (;;) {
    auto n = file->read(buffer, sizeof buffer);
    ASSERT_TRUE(n.ok());
    if (n.value() == 0) break;
    EXPECT_LE(n.value(), sizeof buffer);
    got.append(buffer, n.value());
  }
  EXPECT_EQ(got, "abcdefg");
  auto missing = FileReader::open(tmp / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(FileReader, RefusesFifosAndDevicesWithoutWaiting) {
  TempDir tmp;
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
  for (const std::string& path : {tmp / "fifo", std::string("/dev/zero")}) {
    auto file = FileReader::open(path);
    ASSERT_FALSE(file.ok()) << path;
    EXPECT_EQ(file.error().text(), "not a regular file");
  }
  // A folder still opens; reading it gives the system's error.
  auto dir = read_file(tmp.path());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace kestrun::platform
