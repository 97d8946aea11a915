// Trees deeper than any path the system accepts: built, walked and removed
// relative to directory descriptors, since their full paths exceed PATH_MAX.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/compare/testing/walk_test_support.h"
#include "core/compare/tree_walk.h"
#include "platform/testing/open_file_limit.h"

namespace kestrun {
namespace {

using kestrun::test_support::kBaseTime;
using kestrun::test_support::kSecond;
using kestrun::test_support::none;
using kestrun::test_support::OpenFileLimit;
using kestrun::test_support::WalkRun;
using kestrun::test_support::WalkTree;
using ::testing::ElementsAre;

// An open directory descriptor, closed at the end of its scope.
class DirFd {
 public:
  explicit DirFd(int fd) : fd_(fd) {}
  ~DirFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirFd(DirFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DirFd& operator=(DirFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

DirFd open_dir_at(int parent, const std::string& name) {
  DirFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  EXPECT_GE(fd.get(), 0) << "openat " << name << ": " << errno;
  return fd;
}

// Makes the chain of directories names[0]/names[1]/... below path and
// returns a descriptor of the last one.
DirFd make_chain(const std::string& path, const std::vector<std::string>& names) {
  DirFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const auto& name : names) {
    EXPECT_EQ(::mkdirat(fd.get(), name.c_str(), 0755), 0) << "mkdirat: " << errno;
    fd = open_dir_at(fd.get(), name);
  }
  return fd;
}

void file_at(int dir, const std::string& name, const std::string& content, std::uint64_t filetime) {
  DirFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_GE(fd.get(), 0);
  ASSERT_EQ(::write(fd.get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
  const std::int64_t unix100 = static_cast<std::int64_t>(filetime) - 116444736000000000LL;
  struct timespec times[2];
  times[0].tv_sec = unix100 / 10000000;
  times[0].tv_nsec = (unix100 % 10000000) * 100;
  times[1] = times[0];
  ASSERT_EQ(::futimens(fd.get(), times), 0);
}

// Removes everything inside the directory at path, however deep, holding
// one descriptor at a time and a stack of names instead of full paths.
void remove_contents(const std::string& path) {
  std::vector<std::string> below;  // names from path down to the current directory
  DirFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0);
  for (;;) {
    std::vector<std::pair<std::string, bool>> entries;  // name, is a directory
    DIR* dir = ::fdopendir(::dup(fd.get()));
    ASSERT_NE(dir, nullptr);
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      ASSERT_EQ(::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
      entries.emplace_back(name, S_ISDIR(st.st_mode));
    }
    ::closedir(dir);
    std::string subdir;
    for (const auto& [name, is_dir] : entries) {
      if (!is_dir) {
        ASSERT_EQ(::unlinkat(fd.get(), name.c_str(), 0), 0);
      } else if (subdir.empty()) {
        subdir = name;
      }
    }
    if (!subdir.empty()) {
      fd = open_dir_at(fd.get(), subdir);
      below.push_back(subdir);
      continue;
    }
    if (below.empty()) return;
    DirFd parent = open_dir_at(fd.get(), "..");
    ASSERT_EQ(::unlinkat(parent.get(), below.back().c_str(), AT_REMOVEDIR), 0) << errno;
    below.pop_back();
    fd = std::move(parent);
  }
}

// Runs fn on a thread with a small stack: a walk that recursed once per
// level would overflow it long before the bottom of a deep chain.
void on_small_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string chain_rel(int levels) {
  std::string rel;
  for (int level = 0; level < levels; ++level) rel += rel.empty() ? "d" : "/d";
  return rel;
}

TEST(DeepTree, ChainPastPathMaxIsComparedAtEveryLevelOnASmallStackWithFewDescriptors) {
  WalkTree t;
  constexpr int kLevels = 3000;  // "/d" per level: well past PATH_MAX at the bottom
  ASSERT_GT(t.src().size() + 2 * kLevels, static_cast<std::size_t>(PATH_MAX) + 1000);
  // Beside the chain at two depths, a folder "e" walked after the whole
  // chain below it: its parent's folders must be reached again. The deep
  // one's file pair is read and differs.
  constexpr int kShallow = 10;
  constexpr int kDeep = 2500;
  for (const std::string& side : {t.src(), t.bak()}) {
    DirFd dir(::open(side.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 1; level <= kLevels; ++level) {
      if (level - 1 == kShallow || level - 1 == kDeep) {
        ASSERT_EQ(::mkdirat(dir.get(), "e", 0755), 0);
        DirFd e = open_dir_at(dir.get(), "e");
        const bool deep_backup = level - 1 == kDeep && side == t.bak();
        file_at(e.get(), "f", deep_backup ? "abd" : "abc", deep_backup ? kBaseTime + 60 * kSecond : kBaseTime);
      }
      ASSERT_EQ(::mkdirat(dir.get(), "d", 0755), 0);
      dir = open_dir_at(dir.get(), "d");
    }
  }

  WalkRun run;
  {
    const OpenFileLimit few(48);
    on_small_stack([&] { run = t.walk(); });
  }
  ASSERT_TRUE(run.result.ok());

  std::vector<std::string> expected;
  for (int level = 0; level <= kLevels; ++level) expected.push_back(chain_rel(level));
  expected.push_back(chain_rel(kDeep) + "/e");
  expected.push_back(chain_rel(kShallow) + "/e");
  std::vector<std::string> dirs;
  for (const auto& record : run.records) dirs.push_back(record.dir);
  EXPECT_TRUE(dirs == expected) << dirs.size() << " records, " << expected.size() << " expected";
  EXPECT_EQ(run.state.totals.dirs_done, expected.size());
  EXPECT_EQ(run.state.totals.files_ok, 1u);
  EXPECT_THAT(run.state.drifts, ElementsAre(Drift{chain_rel(kDeep) + "/e/f", DriftKind::modified,
                                                  "content differs (SHA-256 mismatch)", 3, 3}));
  remove_contents(t.src());
  remove_contents(t.bak());
}

TEST(DeepTree, EntriesWhosePathsArePastPathMaxAreComparedLikeAnyOther) {
  WalkTree t;
  // Directories of 200-byte names down to the deepest level that still fits.
  const std::string component(200, 'n');
  std::vector<std::string> chain;
  std::size_t length = t.src().size();
  while (length + 1 + component.size() < PATH_MAX) {
    chain.push_back(component);
    length += 1 + component.size();
  }
  // Names at that level whose full paths are just past the limit.
  const std::size_t name_length = PATH_MAX - length;  // length + "/" + name == PATH_MAX + 1
  ASSERT_LE(name_length, 255u);
  const std::string file_name(name_length, 'f');
  const std::string link_name(name_length, 'l');
  const std::string dir_name(name_length, 'd');
  const std::string backup_dir_name(name_length, 'b');
  {
    DirFd src = make_chain(t.src(), chain);
    DirFd bak = make_chain(t.bak(), chain);
    file_at(src.get(), file_name, "same", kBaseTime);
    file_at(bak.get(), file_name, "same", kBaseTime + 60 * kSecond);  // read, since the times differ
    ASSERT_EQ(::symlinkat("target", src.get(), link_name.c_str()), 0);
    ASSERT_EQ(::symlinkat("other", bak.get(), link_name.c_str()), 0);
    ASSERT_EQ(::mkdirat(src.get(), dir_name.c_str(), 0755), 0);
    ASSERT_EQ(::mkdirat(bak.get(), dir_name.c_str(), 0755), 0);
    ASSERT_EQ(::mkdirat(bak.get(), backup_dir_name.c_str(), 0755), 0);
    DirFd extra = open_dir_at(bak.get(), backup_dir_name);
    file_at(extra.get(), "x", "x", kBaseTime);
  }

  const WalkRun run = t.walk();
  ASSERT_TRUE(run.result.ok());
  std::string deepest;
  for (const auto& name : chain) deepest += (deepest.empty() ? "" : "/") + name;
  const auto& record = kestrun::test_support::record_of(run, deepest);
  EXPECT_EQ(record.counts.files_ok, 1u);
  EXPECT_EQ(record.counts.bytes_hashed, 8u);
  EXPECT_THAT(record.drifts,
              ElementsAre(Drift{deepest + "/" + link_name, DriftKind::modified,
                                "symlink target differs (source → target, backup → other)", none, none}));
  ASSERT_GE(run.records.size(), 2u);
  const auto& before_last = run.records[run.records.size() - 2];
  const auto& last = run.records.back();
  EXPECT_EQ(before_last.dir, deepest + "/" + backup_dir_name);
  EXPECT_EQ(before_last.drifts, (std::vector<Drift>{Drift{deepest + "/" + backup_dir_name + "/x", DriftKind::extra,
                                                          "not present in source", none, 1}}));
  EXPECT_EQ(last.dir, deepest + "/" + dir_name);
  EXPECT_TRUE(last.drifts.empty());
  EXPECT_EQ(run.state.totals.unreadable, 0u);
  remove_contents(t.src());
  remove_contents(t.bak());
}

}  // namespace
}  // namespace kestrun
