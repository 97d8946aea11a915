/*
 * Tests DirHandle against a real temporary folder: listings report each entry's kind, size, device
 * number and modification time from lstat without following links or descending, and opening a
 * subfolder or file succeeds only while the name still has the listed identity and kind. Errors
 * are checked by exact text, either the system message with its number or kChangedText and "not a
 * regular file". Identities come from lstat so they match what a listing reports for links.
 */
#include "platform/dir_handle.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace kestrun::platform {
namespace {

using kestrun::test_support::make_dir;
using kestrun::test_support::make_symlink;
using kestrun::test_support::TempDir;
using kestrun::test_support::write_file;

// lstat, not stat, so a link yields its own identity; passing that as the listed identity is how
// the cases model an entry listed as a link.
FileId id_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Reads in 64-byte pieces until a read returns 0; a failed read ends the loop with what was read
// so far and a failed expectation.
std::string read_all(FileReader& file) {
  std::string content;
  char buffer[64];
  for (;;) {
    auto n = file.read(buffer, sizeof buffer);
    EXPECT_TRUE(n.ok());
    if (!n.ok() || *n == 0) return content;
    content.append(buffer, *n);
  }
}

// What one listing of the folder at path gives, by name.
struct Listed {
  EntryKind kind;
  std::uint64_t device_number;
  std::uint64_t size;
  std::uint64_t mtime;
};
// Opens the folder afresh and lists it once; keying by name makes the system's entry order
// irrelevant, and emplace keeps the first entry should a name repeat.
OsResult<std::map<std::string, Listed>> listing_of(const std::string& path) {
  auto dir = DirHandle::open(path);
  if (!dir) return std::move(dir).error();
  std::map<std::string, Listed> entries;
  auto listed = dir->list([&](const ListedInfo& info) {
    entries.emplace(std::string(info.name), Listed{info.kind, info.device_number, info.size, info.mtime});
  });
  if (!listed) return std::move(listed).error();
  return entries;
}

// The tree every case looks at: a folder, a file, links to both, a fifo,
// and a spare folder and file whose identities stand for "swapped".
struct Tree {
  TempDir tmp;
  DirHandle root;
  // Every case opens entries relative to root, so the folder is opened only after the whole tree
  // exists; a failed open leaves root default-constructed.
  Tree() {
    write_file(tmp / "dir/inner", "in");
    write_file(tmp / "file", "content");
    make_dir(tmp / "other_dir");
    write_file(tmp / "other_file", "content");
    make_symlink("dir", tmp / "link_to_dir");
    make_symlink("file", tmp / "link_to_file");
    EXPECT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
    auto opened = DirHandle::open(tmp.path());
    EXPECT_TRUE(opened.ok());
    if (opened.ok()) root = std::move(opened).value();
  }
};

TEST(DirHandleList, ReportsKindAndSizeOfEachEntryWithoutFollowingLinks) {
  TempDir tmp;
  write_file(tmp / "file.txt", "hello");
  write_file(tmp / "empty", "");
  make_dir(tmp / "sub");
  write_file(tmp / "sub/inner", "not listed");
  make_symlink("sub", tmp / "link-to-dir");
  make_symlink("nowhere/at/all", tmp / "dangling");
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
  // A socket stays behind as an entry once its descriptor is closed.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = tmp / "socket";
  // The strict bound leaves at least one zeroed byte of the value-initialised sun_path after the
  // copied path, serving as its terminator.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  EXPECT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
  // Device nodes need the right to make them; without it their row is left out.
  const bool devices = ::mknod((tmp / "null").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;

  auto listed = listing_of(tmp.path());
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  auto& entries = listed.value();
  const struct {
    const char* name;
    EntryKind kind;
    std::uint64_t size;
  } cases[] = {
      {"file.txt", EntryKind::file, 5},         {"empty", EntryKind::file, 0},
      {"link-to-dir", EntryKind::symlink, 3},  // size of a link is its target's length
      {"dangling", EntryKind::symlink, 14},     {"fifo", EntryKind::fifo, 0},
      {"socket", EntryKind::socket, 0},         {"sub", EntryKind::directory, 0},
      {"null", EntryKind::character_device, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the right to make device nodes the null row is skipped and the expected total below
    // drops by one.
    if (c.kind == EntryKind::character_device && !devices) continue;
    ASSERT_EQ(entries.count(c.name), 1u);
    EXPECT_EQ(entries[c.name].kind, c.kind);
    EXPECT_EQ(entries[c.name].device_number, c.kind == EntryKind::character_device ? makedev(1, 3) : 0);
    // A folder's listed size depends on the file system, so size is checked only for the other
    // kinds.
    if (c.kind != EntryKind::directory) {
      EXPECT_EQ(entries[c.name].size, c.size);
    }
  }
  EXPECT_EQ(entries.size(), devices ? 8u : 7u);  // no "." or "..", nothing from below sub
}

TEST(DirHandleList, ConvertsModificationTimesExactlyToHundredsOfNanosecondsSince1601) {
  TempDir tmp;
  // Each time is set through set_mtime and must come back from the listing unchanged, including
  // the last 100-ns digit and a value before the Unix epoch.
  const std::uint64_t times[] = {
      133000000001234567ULL,                // 2022, odd 100-ns digit
      116444736000000000ULL,                // the Unix epoch itself
      116444736000000000ULL - 12345678901,  // before 1970
      116444736000000000ULL + 1,
  };
  for (std::size_t i = 0; i < std::size(times); ++i) {
    const std::string path = tmp / ("f" + std::to_string(i));
    write_file(path, "x");
    test_support::set_mtime(path, times[i]);
  }
  make_symlink("f0", tmp / "link");
  test_support::set_mtime(tmp / "link", 130000000000000001ULL);

  auto listed = listing_of(tmp.path());
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  auto& entries = listed.value();
  for (std::size_t i = 0; i < std::size(times); ++i) {
    EXPECT_EQ(entries["f" + std::to_string(i)].mtime, times[i]) << i;
  }
  EXPECT_EQ(entries["link"].mtime, 130000000000000001ULL);  // the link's own time

  // file_status on f0 must give the same count as the listing, so both convert time alike.
  auto status = file_status(tmp / "f0", false);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->mtime, times[0]);
}

TEST(DirHandleList, EmptyFolderGivesNoEntries) {
  TempDir tmp;
  auto listed = listing_of(tmp.path());
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
}

TEST(DirHandle, RootThatIsNoFolderFailsWithTheSystemError) {
  TempDir tmp;
  write_file(tmp / "file", "x");
  EXPECT_EQ(DirHandle::open(tmp / "missing").error().text(), "No such file or directory (os error 2)");
  EXPECT_EQ(DirHandle::open(tmp / "file").error().text(), "Not a directory (os error 20)");
}

TEST(DirHandle, SubfolderOpensOnlyWhileItIsTheListedFolder) {
  Tree t;
  struct Case {
    const char* name;
    const char* listed_as;  // whose identity was listed
    const char* error;      // nullptr: opens
  };
  // A link listed as its target fails because open_dir does not follow it, and a link listed as
  // itself fails because it is no folder; only dir with its own identity opens.
  const Case cases[] = {
      {"dir", "dir", nullptr},
      {"dir", "other_dir", "changed while being verified"},
      {"link_to_dir", "dir", "changed while being verified"},
      {"link_to_dir", "link_to_dir", "changed while being verified"},
      {"file", "file", "changed while being verified"},
      {"missing", "dir", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto dir = t.root.open_dir(c.name, id_of(t.tmp / c.listed_as));
    if (c.error == nullptr) {
      ASSERT_TRUE(dir.ok()) << c.name << ": " << dir.error().text();
      std::vector<std::pair<std::string, FileId>> entries;
      const auto gather = [&](const ListedInfo& info) { entries.emplace_back(std::string(info.name), info.id); };
      ASSERT_TRUE(dir->list(gather).ok());
      EXPECT_EQ(entries, (std::vector<std::pair<std::string, FileId>>{{"inner", id_of(t.tmp / "dir/inner")}}));
      // Listing the same handle twice must append inner again, which shows a second list rewinds
      // the descriptor's read position.
      ASSERT_TRUE(dir->list(gather).ok());
      EXPECT_EQ(entries.size(), 2u) << "listed again";
    } else {
      ASSERT_FALSE(dir.ok()) << c.name;
      EXPECT_EQ(dir.error().text(), c.error) << c.name;
    }
  }
}

TEST(DirHandle, FileOpensOnlyWhileItIsTheListedRegularFile) {
  Tree t;
  struct Case {
    const char* name;
    const char* listed_as;
    const char* error;  // nullptr: reads "content"
  };
  // The fifo must fail with its own message rather than block for a writer; dir listed with file's
  // identity reports kChangedText, not the regular-file message.
  const Case cases[] = {
      {"file", "file", nullptr},
      {"file", "other_file", "changed while being verified"},
      {"link_to_file", "file", "changed while being verified"},
      {"link_to_file", "link_to_file", "changed while being verified"},
      {"dir", "file", "changed while being verified"},
      {"fifo", "fifo", "not a regular file"},  // and does not wait for a writer
      {"missing", "file", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto file = t.root.open_file(c.name, id_of(t.tmp / c.listed_as));
    if (c.error == nullptr) {
      ASSERT_TRUE(file.ok()) << c.name << ": " << file.error().text();
      EXPECT_EQ(read_all(*file), "content");
    } else {
      ASSERT_FALSE(file.ok()) << c.name;
      EXPECT_EQ(file.error().text(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrun::platform
