// One directory's entries as the walk sees them: kind, size, last-write time
// and identity from the listing itself, ordered by the raw bytes of the
// names. Names stay bytes here; they become text only where a record needs
// them. A folder may hold millions of entries, so a listing keeps its names
// packed in large blocks of bytes and 24 bytes per entry beside them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dir_handle.h"
#include "platform/fs.h"

namespace kestrun {

// "file", "directory", "symlink", "fifo", "socket", "character device",
// "block device".
std::string_view entry_kind_name(platform::EntryKind kind);

struct Entry {
  // A symlink is never followed: a link to a directory is a symlink.
  platform::EntryKind kind = platform::EntryKind::file;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;          // 100-ns units since 1601-01-01 UTC
  platform::FileId id;              // what a later open must still find
  std::uint64_t device_number = 0;  // of a device entry; 0 for the other kinds
};

// Entries sorted by name bytes (unsigned), each name once, reached by their
// position in that order.
class Listing {
 public:
  // The position of a name a listing does not hold.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  std::string_view name(std::size_t i) const;  // raw bytes
  platform::EntryKind kind(std::size_t i) const;
  std::uint64_t entry_size(std::size_t i) const { return entries_[i].size; }  // of any kind
  Entry entry(std::size_t i) const;

 private:
  friend platform::OsResult<Listing> list_dir(platform::DirHandle& dir, bool with_times);

  // Where the name is (bits 0-39: block, then place in it) and its length
  // (bits 40-55), the kind (bits 56-58), whether the device is another than
  // the folder's (bit 59), and whether the time is kept (bit 60): then it
  // is the 8 bytes before the name.
  struct Packed {
    std::uint64_t size;
    std::uint64_t inode;
    std::uint64_t bits;
  };

  // Stores the entry; false when it does not fit the fields.
  bool add(const platform::ListedInfo& info);
  std::string_view name_of(const Packed& packed) const;

  // Both grow in steps that are never copied: a listing of a million
  // entries never holds two copies of itself on the way.
  std::deque<Packed> entries_;
  std::vector<std::unique_ptr<char[]>> name_blocks_;  // each up to 64 KiB
  std::size_t last_block_used_ = 0;
  std::size_t last_block_size_ = 0;
  bool with_times_ = true;    // for every entry; special files always keep theirs
  std::uint64_t device_ = 0;  // the folder's, which nearly every entry shares
  // (name place, device) of the entries on another device (mount points),
  // in the order of their places.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> other_devices_;
  // (name place, device number) of the device entries, in the same order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> device_numbers_;
};

// Goes through two listings together in name order and calls each(s, b)
// once per name either holds: its positions in source and backup, npos on
// the side that does not hold it. Names match by their exact bytes. A
// one-sided walk passes an empty listing for the other side.
template <typename Each>
void merge_by_name(const Listing& source, const Listing& backup, Each&& each) {
  std::size_t s = 0;
  std::size_t b = 0;
  while (s < source.size() || b < backup.size()) {
    const int order = s == source.size() ? 1 : b == backup.size() ? -1 : source.name(s).compare(backup.name(b));
    if (order < 0) {
      each(s++, Listing::npos);
    } else if (order > 0) {
      each(Listing::npos, b++);
    } else {
      each(s++, b++);
    }
  }
}

// Lists the open folder once; any failure fails the whole listing. Without
// times (deep comparison reads none), every entry but the special files has
// mtime 0 and takes 8 bytes less. Calls dir.list(), so only the folder's
// owning thread may call it.
platform::OsResult<Listing> list_dir(platform::DirHandle& dir, bool with_times = true);

}  // namespace kestrun
