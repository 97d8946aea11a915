// Test support for the tree walk: a source and a backup folder in a fresh
// temporary folder, files with exact times, and one call that runs the walk
// from the roots with a checkpoint of its own and collects what it reported.
#pragma once

#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/compare/hashing.h"
#include "core/compare/tree_walk.h"
#include "core/records_json.h"
#include "platform/dir_handle.h"
#include "platform/testing/temp_dir.h"

namespace kestrun {

// Readable failure messages for the records.
inline void PrintTo(const Counts& c, std::ostream* os) {
  *os << "{compared " << c.files_compared << ", ok " << c.files_ok << ", missing " << c.missing << ", extra " << c.extra
      << ", modified " << c.modified << ", unreadable " << c.unreadable << ", hashed " << c.bytes_hashed << ", dirs "
      << c.dirs_done << "}";
}
inline void PrintTo(const Drift& d, std::ostream* os) {
  const auto size = [](const std::optional<std::uint64_t>& s) { return s ? std::to_string(*s) : "-"; };
  *os << "{" << d.path << " " << drift_kind_name(d.kind) << " \"" << d.detail << "\" " << size(d.size_source) << " "
      << size(d.size_backup) << "}";
}

}  // namespace kestrun

namespace kestrun::test_support {

// A time on an exact second, in 100-ns units since 1601 (2022-06-17).
constexpr std::uint64_t kBaseTime = 133'000'000'000'000'000ULL;
constexpr std::uint64_t kSecond = 10'000'000ULL;
// An absent size in an expected drift.
inline constexpr std::nullopt_t none = std::nullopt;

struct WalkRun {
  Expected<void> result;
  RunState state;
  std::vector<DirRecord> records;  // as handed to the progress callback
  std::vector<Counts> progress;    // the cumulative counts of each call
  std::string checkpoint;          // the checkpoint file after the walk
};

class WalkTree {
 public:
  WalkTree() {
    make_dir(src());
    make_dir(bak());
  }

  const TempDir& temp() const { return temp_; }

  // Called after each progress call of the walk, on the walking thread.
  std::function<void(const DirRecord&)> on_record;
  std::string src(std::string_view rel = "") const { return under("src", rel); }
  std::string bak(std::string_view rel = "") const { return under("bak", rel); }

  // A file with an exact modification time.
  static void file(const std::string& path, std::string_view content, std::uint64_t mtime = kBaseTime) {
    write_file(path, content);
    set_mtime(path, mtime);
  }
  // The same file on both sides.
  void both(std::string_view rel, std::string_view content, std::uint64_t mtime = kBaseTime) const {
    file(src(rel), content, mtime);
    file(bak(rel), content, mtime);
  }

  // Walks src against bak from the roots. `state` may carry a done set or
  // starting totals; its checkpoint is opened here.
  WalkRun walk(bool deep = false, RunState state = {}) {
    WalkRun run;
    run.state = std::move(state);
    const std::string checkpoint_path = temp_ / ("checkpoint-" + std::to_string(++walks_) + ".jsonl");
    auto file = platform::AppendableFile::open(checkpoint_path);
    EXPECT_TRUE(file.ok());
    if (!file.ok()) return run;
    run.state.checkpoint = std::move(file).value();

    WalkContext context;
    context.deep = deep;
    context.source_root = src();
    context.backup_root = bak();
    ProgressSink sink;
    sink.callback = [&](const DirRecord& record, const Counts& counts) {
      run.records.push_back(record);
      run.progress.push_back(counts);
      if (on_record) on_record(record);
    };
    run.result = compare_dir(context, run.state, sink);
    run.checkpoint = read_file(checkpoint_path);
    if (!run.progress.empty()) {
      EXPECT_EQ(sink.counts, run.progress.back());
    }
    return run;
  }

 private:
  std::string under(std::string_view side, std::string_view rel) const {
    std::string path = temp_ / side;
    if (!rel.empty()) path.append("/").append(rel);
    return path;
  }

  TempDir temp_;
  int walks_ = 0;
};

// Makes a special file of the kind at path, with an exact time: a device
// node stands for device 1:minor. False when the system refuses it (device
// nodes need the right to make them); any other failure fails the test.
inline bool make_special(const std::string& path, platform::EntryKind kind, unsigned minor = 3,
                         std::uint64_t mtime = kBaseTime) {
  switch (kind) {
    case platform::EntryKind::fifo: EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; break;
    case platform::EntryKind::socket: {
      // The entry stays once the socket that made it is closed.
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      EXPECT_LT(path.size(), sizeof address.sun_path) << path;
      path.copy(address.sun_path, sizeof address.sun_path - 1);
      const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
      EXPECT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
      ::close(sock);
      break;
    }
    case platform::EntryKind::character_device:
    case platform::EntryKind::block_device: {
      const mode_t type = kind == platform::EntryKind::character_device ? S_IFCHR : S_IFBLK;
      if (::mknod(path.c_str(), type | 0644, makedev(1, minor)) != 0) return false;
      break;
    }
    default: ADD_FAILURE() << "not a special kind"; return false;
  }
  set_mtime(path, mtime);
  return true;
}

// The size the listing reports for a path (a directory's own st_size).
inline std::uint64_t listed_size(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return static_cast<std::uint64_t>(st.st_size);
}

// The identity the listing reports for a path.
inline platform::FileId file_id(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return platform::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// An open folder, or a failed test.
inline platform::DirHandle open_folder(const std::string& path) {
  auto dir = platform::DirHandle::open(path);
  EXPECT_TRUE(dir.ok()) << path;
  return dir.ok() ? std::move(dir).value() : platform::DirHandle();
}

// Notices whether any of the watched files is opened from now on.
class OpenWatch {
 public:
  explicit OpenWatch(const std::vector<std::string>& paths) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    for (const auto& path : paths) EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << path;
  }
  ~OpenWatch() { ::close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Events are queued as the open happens, so nothing pending means no open.
  bool any_opened() const {
    char buffer[4096];
    return ::read(fd_, buffer, sizeof buffer) > 0;
  }

 private:
  int fd_;
};

// The record of one directory, or a failure when there is none.
inline const DirRecord& record_of(const WalkRun& run, std::string_view dir) {
  for (const auto& record : run.records) {
    if (record.dir == dir) return record;
  }
  ADD_FAILURE() << "no record for \"" << dir << "\"";
  static const DirRecord no_record;
  return no_record;
}

// The directories of a walk's records, in the order they were reported.
inline std::vector<std::string> dirs_of(const WalkRun& run) {
  std::vector<std::string> dirs;
  for (const auto& record : run.records) dirs.push_back(record.dir);
  return dirs;
}

// The checkpoint, each progress call's counts and the run's totals and drift
// list all follow the records in the order they were reported.
inline void expect_run_agrees_with_its_records(const WalkRun& run) {
  std::string lines;
  Counts sum;
  std::vector<Drift> drifts;
  for (std::size_t i = 0; i < run.records.size(); ++i) {
    lines += checkpoint_line(run.records[i]);
    sum += run.records[i].counts;
    EXPECT_EQ(run.progress[i], sum) << i;
    drifts.insert(drifts.end(), run.records[i].drifts.begin(), run.records[i].drifts.end());
  }
  EXPECT_EQ(run.checkpoint, lines);
  EXPECT_EQ(run.state.totals, sum);
  EXPECT_EQ(run.state.drifts, drifts);
}

// Installs a hash-job hook for the scope; it is cleared again however the
// scope is left, so a failed check never leaves it for later tests.
class ScopedHashJobHook {
 public:
  explicit ScopedHashJobHook(std::function<void(const HashJob&)> hook) { set_hash_job_hook(std::move(hook)); }
  ~ScopedHashJobHook() { set_hash_job_hook(nullptr); }
  ScopedHashJobHook(const ScopedHashJobHook&) = delete;
  ScopedHashJobHook& operator=(const ScopedHashJobHook&) = delete;
};

}  // namespace kestrun::test_support
