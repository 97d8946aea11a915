/*
 * Opens folders and files by name relative to an already open folder descriptor, and lists a
 * folder's entries with their kind, size, time and device and inode numbers. open_dir and
 * open_file take the FileId recorded at listing time and return the "changed" error when a link, a
 * non-folder or an object with other numbers now stands under the name. list hands each entry to a
 * callback. open_file_limit reports the process's descriptor limit.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/dir_handle.h"
#include "platform/posix/entry_posix.h"

namespace kestrun::platform {
namespace {

using posix::has_nul;
using posix::kind_of;
using posix::last_error;
using posix::nul_error;

// kChangedText marks an entry that is no longer the object the listing saw.
OsError changed() { return OsError::custom(std::string(kChangedText)); }

FileId id_of(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

OsResult<DirHandle> DirHandle::open(const std::string& path) {
  if (has_nul(path)) return nul_error();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return last_error();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return last_error();
  DirHandle handle(std::move(fd), FileId{});
  handle.id_ = id_of(st);
  return handle;
}

OsResult<DirHandle> DirHandle::open_dir(std::string_view name, const FileId& listed) const {
  if (has_nul(name)) return nul_error();
  const std::string c_name(name);
  // O_NOFOLLOW makes a symlink in the name's place fail with ELOOP instead of being followed.
  UniqueFd fd(::openat(fd_.get(), c_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    // A link (ELOOP) or anything else but a folder (ENOTDIR) in its place.
    if (errno == ELOOP || errno == ENOTDIR) return changed();
    return last_error();
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return last_error();
  // Device and inode must equal the listed pair. A folder replaced under the same name can show
  // other numbers, and then counts as changed.
  if (id_of(st) != listed) return changed();
  DirHandle handle(std::move(fd), FileId{});
  handle.id_ = id_of(st);
  return handle;
}

OsResult<void> DirHandle::list(const std::function<void(const ListedInfo&)>& each) {
  // A fresh folder reads from its start; a second listing rewinds first.
  if (listed_ && ::lseek(fd_.get(), 0, SEEK_SET) != 0) return last_error();
  listed_ = true;
  // The buffer is aligned for dirent64 so records can be read in place. Each getdents64 call fills
  // it with as many whole records as fit.
  alignas(struct dirent64) char buffer[32768];
  struct stat st;
  ListedInfo info;
  for (;;) {
    const ssize_t got = ::getdents64(fd_.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return {};
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      // Records vary in length with their names, so d_reclen is the only way to reach the next
      // one.
      at += entry->d_reclen;
      if (posix::is_dot_or_dotdot(entry->d_name)) continue;
      // AT_SYMLINK_NOFOLLOW stats a link itself, so a link lists with the symlink kind and its own
      // numbers.
      if (::fstatat(fd_.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // removed since it was read
        return last_error();
      }
      info.name = entry->d_name;
      info.kind = kind_of(st.st_mode);
      info.size = static_cast<std::uint64_t>(st.st_size);
      info.mtime = posix::to_filetime(st.st_mtim);
      info.id = id_of(st);
      info.device_number = is_device(info.kind) ? static_cast<std::uint64_t>(st.st_rdev) : 0;
      each(info);
    }
  }
}

OsResult<std::string> DirHandle::read_link(std::string_view name) const {
  if (has_nul(name)) return nul_error();
  return posix::read_link_at(fd_.get(), std::string(name).c_str());
}

OsResult<FileReader> DirHandle::open_file(std::string_view name, const FileId& listed) const {
  if (has_nul(name)) return nul_error();
  const std::string c_name(name);
  // O_NONBLOCK keeps the open of a fifo from waiting for a writer; reads of
  // a regular file ignore it, and anything else is refused below.
  UniqueFd fd(::openat(fd_.get(), c_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP) return changed();  // a link in its place
    return last_error();
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (id_of(st) != listed) return changed();
  if (!S_ISREG(st.st_mode)) return OsError::custom("not a regular file");
  return FileReader(std::move(fd));
}

std::size_t open_file_limit() {
  struct rlimit limit;
  // When the limit cannot be read or is unlimited, 1024 is used as the count.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace kestrun::platform
