/*
 * Turns a folder's raw listing into a Listing: each entry's type, size, time and id are copied and
 * its name is moved. The entries are then sorted by the bytes of their names. entry_kind_name maps
 * each kind to its word, and any value outside the three known kinds reads as "file".
 */
#include "core/src/compare/listing.h"

#include <algorithm>

namespace kestrun {

std::string_view entry_kind_name(platform::EntryType kind) {
  switch (kind) {
    case platform::EntryType::file: return "file";
    case platform::EntryType::directory: return "directory";
    case platform::EntryType::symlink: return "symlink";
  }
  return "file";
}

platform::OsResult<Listing> list_dir(const platform::DirHandle& dir) {
  auto listed = dir.list();
  // A failed list() fails the whole listing, and no partial entries come back.
  if (!listed) return std::move(listed).error();
  Listing listing;
  listing.reserve(listed->size());
  for (auto& info : *listed) {
    listing.push_back(ListedEntry{std::move(info.name), Entry{info.type, info.size, info.mtime, info.id}});
  }
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned char: byte order of the names.
  std::sort(listing.begin(), listing.end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  return listing;
}

}  // namespace kestrun
