/*
 * Stores one directory's entries compactly. Each entry's size, inode and a 64-bit field of packed
 * facts go into a deque of 24-byte records. The name bytes, optionally preceded by an 8-byte
 * mtime, go into blocks that grow to 64 KiB. list_dir fills a Listing through add, then sorts the
 * records by name bytes and checks that names are unique. The accessors decode the packed field.
 * The rare values, a device other than the folder's and device numbers, sit in side vectors keyed
 * by the name's place and are found by binary search.
 */
#include "core/compare/listing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/invariant.h"

namespace kestrun {
namespace {

// A name's place: its block (bits 16-39) and where in it it starts (bits
// 0-15). Blocks start small, for the many small folders, and grow to 64 KiB.
constexpr unsigned kBlockShift = 16;
// Blocks double from 256 bytes, through 512, 1024 and so on, until they reach 64 KiB.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = std::size_t{1} << kBlockShift;
constexpr unsigned kLengthShift = 40;
constexpr unsigned kKindShift = 56;
constexpr std::uint64_t kKindMask = 7;
constexpr std::uint64_t kOtherDevice = std::uint64_t{1} << 59;
constexpr std::uint64_t kTimeKept = std::uint64_t{1} << 60;
constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kLengthShift) - 1;
// Bits 16–39 hold the block index, so at most 2^24 blocks.
constexpr std::uint64_t kMostBlocks = std::uint64_t{1} << (kLengthShift - kBlockShift);

// The value kept for the entry whose name is at place.
std::uint64_t kept_for(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& kept, std::uint64_t place) {
  // add appends places in increasing order, since the block index and the offset within a block
  // only grow. Sorting entries_ leaves these vectors alone, so they stay sorted by place.
  const auto found = std::lower_bound(kept.begin(), kept.end(), place,
                                      [](const auto& known, std::uint64_t at) { return known.first < at; });
  KS_INVARIANT(found != kept.end() && found->first == place, "an entry's value is kept under its name's place");
  return found->second;
}

}  // namespace

std::string_view entry_kind_name(platform::EntryKind kind) {
  switch (kind) {
    case platform::EntryKind::file: return "file";
    case platform::EntryKind::directory: return "directory";
    case platform::EntryKind::symlink: return "symlink";
    case platform::EntryKind::fifo: return "fifo";
    case platform::EntryKind::socket: return "socket";
    case platform::EntryKind::character_device: return "character device";
    case platform::EntryKind::block_device: return "block device";
  }
  // Reached only by a value outside the seven enumerators.
  return "file";
}

std::string_view Listing::name(std::size_t i) const { return name_of(entries_[i]); }

std::string_view Listing::name_of(const Packed& packed) const {
  const std::uint64_t bits = packed.bits;
  const char* block = name_blocks_[(bits & kPlaceMask) >> kBlockShift].get();
  // The offset in the block is the low 16 bits of the place; the length is the 16 bits from bit
  // 40.
  return std::string_view(block + (bits & (kLargestBlock - 1)), (bits >> kLengthShift) & 0xffff);
}

platform::EntryKind Listing::kind(std::size_t i) const {
  return static_cast<platform::EntryKind>((entries_[i].bits >> kKindShift) & kKindMask);
}

Entry Listing::entry(std::size_t i) const {
  const Packed& packed = entries_[i];
  const std::uint64_t place = packed.bits & kPlaceMask;
  const platform::EntryKind entry_kind = kind(i);
  const std::uint64_t device = (packed.bits & kOtherDevice) != 0 ? kept_for(other_devices_, place) : device_;
  std::uint64_t mtime = 0;
  // When kept, the time is the 8 bytes written just before the name; otherwise mtime stays 0.
  if ((packed.bits & kTimeKept) != 0) std::memcpy(&mtime, name_of(packed).data() - sizeof mtime, sizeof mtime);
  // Only device kinds have an entry in device_numbers_; every other kind reports 0.
  const std::uint64_t device_number = platform::is_device(entry_kind) ? kept_for(device_numbers_, place) : 0;
  return Entry{entry_kind, packed.size, mtime, platform::FileId{device, packed.inode}, device_number};
}

bool Listing::add(const platform::ListedInfo& info) {
  const std::size_t length = info.name.size();
  // Special files keep their time even when the listing was asked for none.
  const bool keeps_time = with_times_ || platform::is_special(info.kind);
  const std::size_t time_length = keeps_time ? sizeof info.mtime : 0;
  // Names longer than the length field cannot come from the system; a
  // folder past the blocks the place field holds, or past a 32-bit count of
  // entries, is refused.
  if (length >= kLargestBlock || entries_.size() >= UINT32_MAX) return false;
  // Room for one byte more than the entry needs: a name's place in its block
  // stays below 64 KiB.
  if (name_blocks_.empty() || last_block_size_ - last_block_used_ <= time_length + length) {
    // Once all 2^24 block indices are used, no new block can be placed, and the entry is refused.
    if (name_blocks_.size() == kMostBlocks) return false;
    // After the first block, sizes double up to the 64 KiB cap.
    last_block_size_ = name_blocks_.empty() ? kFirstBlock : std::min(2 * last_block_size_, kLargestBlock);
    // A single long entry still gets a block of at least its own size plus one byte.
    last_block_size_ = std::max(last_block_size_, time_length + length + 1);
    name_blocks_.push_back(std::make_unique_for_overwrite<char[]>(last_block_size_));
    last_block_used_ = 0;
  }
  char* at = name_blocks_.back().get() + last_block_used_;
  if (keeps_time) std::memcpy(at, &info.mtime, time_length);
  std::memcpy(at + time_length, info.name.data(), length);
  KS_INVARIANT(last_block_used_ + time_length < kLargestBlock, "a name's place in its block stays below 64 KiB");
  // For example, in the third block (index 2) with 100 bytes used and an 8-byte time, the place is
  // (2 << 16) | 108 = 131180, pointing at the name, not at the time.
  const std::uint64_t place = ((name_blocks_.size() - 1) << kBlockShift) | (last_block_used_ + time_length);
  last_block_used_ += time_length + length;

  std::uint64_t bits =
      place | (std::uint64_t{length} << kLengthShift) | (static_cast<std::uint64_t>(info.kind) << kKindShift);
  if (keeps_time) bits |= kTimeKept;
  // Entries on the folder's own device store nothing extra.
  if (info.id.device != device_) {
    bits |= kOtherDevice;
    other_devices_.emplace_back(place, info.id.device);
  }
  if (platform::is_device(info.kind)) device_numbers_.emplace_back(place, info.device_number);
  entries_.push_back(Packed{info.size, info.id.inode, bits});
  return true;
}

platform::OsResult<Listing> list_dir(platform::DirHandle& dir, bool with_times) {
  Listing listing;
  listing.with_times_ = with_times;
  listing.device_ = dir.id().device;
  bool fits = true;
  // After the first false, the && skips add for every later entry, so a refused entry stops the
  // listing from growing.
  auto listed = dir.list([&](const platform::ListedInfo& info) { fits = fits && listing.add(info); });
  if (!listed) return std::move(listed).error();
  // A listing that outgrew its fields fails as EOVERFLOW rather than returning a partial result.
  if (!fits) return platform::OsError::from_errno(EOVERFLOW);
  // Byte order of the names: string_view compares through char_traits<char>,
  // which orders bytes as unsigned char.
  std::sort(listing.entries_.begin(), listing.entries_.end(),
            [&listing](const Listing::Packed& a, const Listing::Packed& b) {
              // Sorting moves records but not name bytes, so each place, and the side vectors
              // keyed by it, stays valid.
              return listing.name_of(a) < listing.name_of(b);
            });
  KS_INVARIANT(std::adjacent_find(listing.entries_.begin(), listing.entries_.end(),
                                  [&listing](const Listing::Packed& a, const Listing::Packed& b) {
                                    // After the sort, a neighbouring pair with a not less than b
                                    // can only hold equal names, so this catches a duplicate.
                                    return !(listing.name_of(a) < listing.name_of(b));
                                  }) == listing.entries_.end(),
               "a listing holds each name once, in byte order");
  return listing;
}

}  // namespace kestrun
