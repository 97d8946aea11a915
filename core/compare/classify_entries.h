// One listed directory's entries classified: against the other side's
// namesakes (a pair), or all missing / all extra (one side only), into the
// directory's record. Counters and drifts are this directory's own;
// dirs_done is 1. Subdirectories are not looked at here: compare_dir walks
// them.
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
// each side (a one-sided directory has neither). The text is borrowed for
// the call it is passed to; the record that call returns holds a copy. The
// folders need stay open only for that call, which reads links through
// them: the hash batch it starts shares them and keeps them open itself for
// as long as it reads.
struct DirAt {
  std::string_view text_rel;
  std::shared_ptr<const platform::DirHandle> source;
  std::shared_ptr<const platform::DirHandle> backup;
};

// A classified pair of listings whose hash batch may still be running.
struct ClassifiedDir {
  DirRecord record;  // without the outcomes of the batch
  HashBatch batch;   // owns the folders and listings it reads
};

// Source pass and extra pass; the hash batch is started in the pool, and its
// drifts come after theirs once add_batch_outcomes() adds them. The listings
// go to the batch when it has pairs to read, and are let go otherwise.
ClassifiedDir classify_entries(const WalkContext& context, const DirAt& at, Listing source, Listing backup,
                               HashPool& pool);

// Waits for the batch and adds its outcomes to the record.
DirRecord add_batch_outcomes(ClassifiedDir classified);

// Every entry of the listing but its folders is missing (source) or extra
// (backup). Reads no file, link target or time.
DirRecord classify_one_side(const WalkContext& context, const DirAt& at, Side side, const Listing& listing);

}  // namespace kestrun
