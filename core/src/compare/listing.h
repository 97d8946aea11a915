// One directory's entries as the walk sees them: kind, size, last-write time
// and identity from the listing itself, ordered by the raw bytes of the
// names. Names stay bytes here; they become text only where a record needs
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_handle.h"
#include "platform/fs.h"

namespace kestrun {

// "file", "directory", "symlink".
std::string_view entry_kind_name(platform::EntryType kind);

struct Entry {
  // A symlink is never followed: a link to a directory is a symlink.
  platform::EntryType kind = platform::EntryType::file;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // 100-ns units since 1601-01-01 UTC
  platform::FileId id;      // what a later open must still find
};

struct ListedEntry {
  std::string name;  // raw bytes
  Entry entry;
};

// Entries sorted by name bytes (unsigned), each name once.
using Listing = std::vector<ListedEntry>;

// Lists the open folder once; any failure fails the whole listing.
platform::OsResult<Listing> list_dir(const platform::DirHandle& dir);

}  // namespace kestrun
