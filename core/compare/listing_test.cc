#include "core/compare/listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <tuple>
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
  write_file(tmp / "a\xff", "x");     // not UTF-8: after every ASCII name
  write_file(tmp / "\xc3\xa9", "e");  // "é"
  make_dir(tmp / "dir");
  make_symlink("dir", tmp / "to_dir");  // a link to a directory is a link
  make_symlink("nowhere", tmp / "dangling");
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
  set_mtime(tmp / "b", 133'000'000'123'456'789ULL);

  auto dir = platform::DirHandle::open(tmp.path());
  ASSERT_TRUE(dir.ok()) << dir.error().text();
  auto listing = list_dir(*dir);
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < listing->size(); ++i) names.push_back(std::string(listing->name(i)));
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a\xff", "b", "dangling", "dir", "fifo", "to_dir", "\xc3\xa9"}));

  const auto kind = [&](std::size_t i) { return entry_kind_name(listing->entry(i).kind); };
  EXPECT_EQ(kind(0), "file");
  EXPECT_EQ(kind(3), "symlink");
  EXPECT_EQ(kind(4), "directory");
  EXPECT_EQ(kind(5), "fifo");
  EXPECT_EQ(kind(6), "symlink");
  EXPECT_EQ(listing->entry(2).size, 2u);
  EXPECT_EQ(listing->entry(2).mtime, 133'000'000'123'456'789ULL);
  struct stat st {};
  ASSERT_EQ(::lstat((tmp / "to_dir").c_str(), &st), 0);
  EXPECT_EQ(listing->entry(6).id,
            (platform::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}));

  // Without times: the same entries, every time 0 but the fifo's, which is
  // all there is to compare it by.
  auto timeless = list_dir(*dir, false);
  ASSERT_TRUE(timeless.ok()) << timeless.error().text();
  ASSERT_EQ(timeless->size(), listing->size());
  for (std::size_t i = 0; i < listing->size(); ++i) {
    EXPECT_EQ(timeless->name(i), listing->name(i));
    const Entry with = listing->entry(i);
    const Entry without = timeless->entry(i);
    EXPECT_EQ(std::make_tuple(without.kind, without.size, without.mtime, without.id),
              std::make_tuple(with.kind, with.size, platform::is_special(with.kind) ? with.mtime : 0, with.id))
        << i;
  }
}

// Names fill many blocks of the packed name store, up to the longest name a
// folder can hold; each comes back whole, with its own size and time.
TEST(ListDir, KeepsEveryNameWholeAcrossManyNameBlocks) {
  TempDir tmp;
  std::vector<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    // 6 to 255 bytes, every byte value but '/' and NUL at some place.
    std::string name = std::to_string(100000 + i);
    name.resize(6 + (i * 37) % 250, static_cast<char>(1 + i % 46));
    write_file(tmp / name, std::string(static_cast<std::size_t>(i % 7), 'x'));
    set_mtime(tmp / name, 133'000'000'000'000'000ULL + static_cast<std::uint64_t>(i));
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());

  auto dir = platform::DirHandle::open(tmp.path());
  ASSERT_TRUE(dir.ok()) << dir.error().text();
  auto listing = list_dir(*dir);
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  ASSERT_EQ(listing->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(listing->name(i), expected[i]) << i;
    const int n = std::stoi(expected[i].substr(0, 6)) - 100000;
    EXPECT_EQ(listing->entry(i).size, static_cast<std::uint64_t>(n % 7)) << i;
    EXPECT_EQ(listing->entry(i).mtime, 133'000'000'000'000'000ULL + static_cast<std::uint64_t>(n)) << i;
  }
}

// Mount points are listed with the device they lead to, not the folder's:
// "/" has some (/proc, /sys, /dev) on nearly every system.
TEST(ListDir, EveryEntryKeepsItsOwnDevice) {
  auto dir = platform::DirHandle::open("/");
  ASSERT_TRUE(dir.ok()) << dir.error().text();
  auto listing = list_dir(*dir);
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  std::size_t other_devices = 0;
  for (std::size_t i = 0; i < listing->size(); ++i) {
    const std::string path = "/" + std::string(listing->name(i));
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    const platform::FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    EXPECT_EQ(listing->entry(i).id, id) << path;
    if (id.device != dir->id().device) ++other_devices;
  }
  if (other_devices == 0) GTEST_SKIP() << "no mount point below /";
}

}  // namespace
}  // namespace kestrun
