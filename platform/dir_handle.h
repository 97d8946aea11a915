// Folders and files reached through open directory descriptors. A folder is
// opened relative to its parent without following a link, its entries are
// examined relative to it, and a file is opened for reading only while it is
// still the regular file that was listed. No full path is walked again, so
// the cost of reaching an entry does not grow with its depth, and an entry
// swapped for a link after it was listed is never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/entry_kind.h"
#include "platform/file_reader.h"
#include "platform/fs.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace kestrun::platform {

// Which object of the file system an entry is.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// One entry of a listing: what lstat relative to the folder reports.
struct ListedInfo {
  std::string_view name;  // raw bytes, valid only during the call it is given to
  EntryKind kind = EntryKind::file;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // 100-ns units since 1601-01-01 UTC
  FileId id;
  std::uint64_t device_number = 0;  // which device a device entry stands for; 0 for the other kinds
};

// The text of the error for an entry that is no longer what was listed.
inline constexpr std::string_view kChangedText = "changed while being verified";

// An open folder. Move-only; closed when it goes out of scope.
class DirHandle {
 public:
  DirHandle() = default;

  // Opens a folder by its path, links in it resolved (for the roots).
  static OsResult<DirHandle> open(const std::string& path);

  bool is_open() const { return fd_.valid(); }
  FileId id() const { return id_; }

  // The subfolder name, never through a link. It must still be the listed
  // object and a folder; otherwise the error is kChangedText.
  OsResult<DirHandle> open_dir(std::string_view name, const FileId& listed) const;

  // Gives each entry but "." and ".." to each, in the order the system
  // yields them, without gathering them; an entry removed while listing is
  // left out. Any other failure fails all: what each was given is void.
  // It moves the descriptor's shared read position (a second listing
  // rewinds it), so it is not const: only the one thread that owns the
  // folder calls it, never while another thread uses the folder. Every other
  // member is const and may be called from any thread at once.
  OsResult<void> list(const std::function<void(const ListedInfo&)>& each);

  // The target the link name stores, unresolved.
  OsResult<std::string> read_link(std::string_view name) const;

  // The file name, never through a link, without waiting on a fifo. It must
  // still be the listed object (else kChangedText) and a regular file (else
  // "not a regular file").
  OsResult<FileReader> open_file(std::string_view name, const FileId& listed) const;

 private:
  DirHandle(UniqueFd fd, FileId id) : fd_(std::move(fd)), id_(id) {}
  UniqueFd fd_;
  FileId id_;
  bool listed_ = false;
};

// The soft limit on open descriptors of this process.
std::size_t open_file_limit();

}  // namespace kestrun::platform
