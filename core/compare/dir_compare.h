// The record of one listed directory: its entries classified against the
// other side (a pair), or all missing / all extra (one side only). Counters
// and drifts are this directory's own; dirs_done is 1. Subdirectories are
// not looked at here.
#pragma once

#include <memory>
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
// each side (a one-sided record uses neither). The text is borrowed for the
// call it is passed to; the record that call returns holds a copy. The
// folders are shared: the call reads links through them, and the hash batch
// it starts keeps them open for as long as it reads.
struct DirAt {
  std::string_view text_rel;
  std::shared_ptr<const platform::DirHandle> source;
  std::shared_ptr<const platform::DirHandle> backup;
};

// A compared pair of listings whose hash batch may still be running.
struct ComparedDir {
  DirRecord record;  // without the outcomes of the batch
  HashBatch batch;   // owns the folders and listings it reads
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
