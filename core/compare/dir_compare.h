// The record of one listed directory: its entries classified against the
// other side (a pair), or all missing / all extra (one side only). Counters
// and drifts are this directory's own; dirs_done is 1. Subdirectories are
// not looked at here.
#pragma once

#include <string_view>

#include "core/compare/hashing.h"
#include "core/compare/listing.h"
#include "core/compare/walk_state.h"
#include "core/records.h"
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

// A compared pair of listings whose hash batch may still be running.
struct ComparedDir {
  DirRecord record;  // without the outcomes of the batch
  HashBatch batch;   // reads through the DirAt's folders and the listings
};

// Source pass and extra pass; the hash batch is started, and its drifts come
// after theirs once finish_compared() adds them. The listings go to the
// batch when it has pairs to read, and are let go otherwise.
ComparedDir compare_listings(const WalkContext& context, const DirAt& at, Listing source, Listing backup);

// Waits for the batch and adds its outcomes to the record.
DirRecord finish_compared(ComparedDir compared);

// Every file and link of the listing is missing (source) or extra (backup).
// Reads no file, link target or time.
DirRecord one_side_record(const WalkContext& context, const DirAt& at, Side side, const Listing& listing);

}  // namespace kestrun
