// What the path-based and the descriptor-based file-system code both make of
// lstat results, directory entries and link targets.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/entry_kind.h"
#include "platform/os_error.h"

namespace kestrun::platform::posix {

// The error errno names now.
inline OsError last_error() { return OsError::from_errno(errno); }

// A path or name holding a NUL byte would end early at the system call and
// name another file: it is refused with nul_error().
inline bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }
inline OsError nul_error() { return OsError::custom("path contains a NUL byte"); }

// Unix time as 100-ns units since 1601-01-01 UTC. Unsigned arithmetic: a
// time far outside the 64-bit range wraps instead of overflowing.
inline std::uint64_t to_filetime(const struct timespec& t) {
  return static_cast<std::uint64_t>(t.tv_sec) * 10000000u + static_cast<std::uint64_t>(t.tv_nsec / 100) +
         static_cast<std::uint64_t>(kUnixEpochAsFiletime);
}

// The kind of an object by its mode; only a regular file is a file.
inline EntryKind kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::symlink;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISFIFO(mode)) return EntryKind::fifo;
  if (S_ISSOCK(mode)) return EntryKind::socket;
  if (S_ISCHR(mode)) return EntryKind::character_device;
  if (S_ISBLK(mode)) return EntryKind::block_device;
  return EntryKind::file;
}

inline bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The target the link stores (relative to dir, or AT_FDCWD), unresolved.
inline OsResult<std::string> read_link_at(int dir, const char* name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
    if (n < 0) return OsError::from_errno(errno);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    // The target may have been cut short: try again with more room.
    target.resize(target.size() * 2);
  }
}

}  // namespace kestrun::platform::posix
