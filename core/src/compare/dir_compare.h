// The record of one listed directory: its entries classified against the
// other side (a pair), or all missing / all extra (one side only). Counters
// and drifts are this directory's own; dirs_done is 1. Subdirectories are
// not looked at here.
#pragma once

#include <string_view>

#include "core/records.h"
#include "core/src/compare/listing.h"
#include "core/src/compare/walk_state.h"
#include "platform/dir_handle.h"

namespace kestrun {

enum class Side { source, backup };

// "source", "backup".
std::string_view side_name(Side side);

// Where a directory is: its relative path as text, and the folder open on
// each side (a one-sided record uses neither). Nothing here is owned: the
// text and both folders must remain live, and the folders open, until the
// call they are passed to returns; the record it returns holds copies.
struct DirAt {
  std::string_view text_rel;
  const platform::DirHandle* source = nullptr;
  const platform::DirHandle* backup = nullptr;
};

// Source pass, extra pass, then the hash batch; drifts in that order.
DirRecord compare_listings(const WalkContext& context, const DirAt& at, const Listing& source,
                           const Listing& backup);

// Every file and link of the listing is missing (source) or extra (backup).
// Reads no file, link target or time.
DirRecord one_side_record(const WalkContext& context, const DirAt& at, Side side, const Listing& listing);

}  // namespace kestrun
