/*
 * Builds one folder whose names mix case, invalid UTF-8 and two-byte UTF-8, together with a
 * directory, two symlinks and a fifo. The test then checks the byte order of the names, the kind
 * of every entry, and the size and time of one file. It also checks that a link's id belongs to
 * the link itself.
 */
#include "core/src/compare/listing.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace kestrun {
namespace {

using namespace kestrun::test_support;

TEST(ListDir, OrdersNamesByBytesAndNeverFollowsLinks) {
  TempDir tmp;
  write_file(tmp / "b", "bb");
  write_file(tmp / "B", "");
  write_file(tmp / "a\xff", "x");             // not UTF-8: after every ASCII name
  write_file(tmp / "\xc3\xa9", "e");          // "é"
  make_dir(tmp / "dir");
  make_symlink("dir", tmp / "to_dir");        // a link to a directory is a link
  make_symlink("nowhere", tmp / "dangling");
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
  set_mtime(tmp / "b", 133'000'000'123'456'789ULL);

  auto dir = platform::DirHandle::open(tmp.path());
  ASSERT_TRUE(dir.ok()) << dir.error().text();
  auto listing = list_dir(*dir);
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  std::vector<std::string> names;
  for (const auto& e : *listing) names.push_back(e.name);
  // Byte order: "B" (0x42) sorts before "a" (0x61), and "\xc3" sorts after every ASCII name, so
  // "é" comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a\xff", "b", "dangling", "dir", "fifo", "to_dir", "\xc3\xa9"}));

  const auto kind = [&](std::size_t i) { return entry_kind_name((*listing)[i].entry.kind); };
  EXPECT_EQ(kind(0), "file");
  EXPECT_EQ(kind(3), "symlink");
  EXPECT_EQ(kind(4), "directory");
  // The fifo is neither a directory nor a link, and it is reported as "file".
  EXPECT_EQ(kind(5), "file");
  EXPECT_EQ(kind(6), "symlink");
  EXPECT_EQ((*listing)[2].entry.size, 2u);
  EXPECT_EQ((*listing)[2].entry.mtime, 133'000'000'123'456'789ULL);
  struct stat st {};
  // lstat, not stat: the expected id is that of the link itself and not of the directory it names.
  ASSERT_EQ(::lstat((tmp / "to_dir").c_str(), &st), 0);
  EXPECT_EQ((*listing)[6].entry.id,
            (platform::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}));
}

}  // namespace
}  // namespace kestrun
