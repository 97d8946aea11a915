#include "core/compare/tree_walk.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/compare/dir_compare.h"
#include "core/compare/finish_dir.h"
#include "core/compare/listing.h"
#include "core/compare/rel_path.h"
#include "platform/dir_handle.h"
#include "platform/invariant.h"

// Threads and owners. Everything here runs on the walking thread (the one
// that called compare_dir): it lists every folder, compares the listings,
// records every directory and alone touches the run's state, the stack and
// the waiting directories. Only the hash batches' jobs run elsewhere, on the
// pool, and they touch only what their batch owns.
// - A frame owns its directory's subfolder names and shares its two open
//   folders; it lives while its subdirectories are walked, but lets its
//   folders go once it falls out of the newest frames (reopened on demand).
// - A listing is owned by the walk while its directory is compared; its
//   subdirectories are copied into the frame, and the listings either move
//   into the hash batch (which keeps them until its results are taken) or
//   are let go at once.
// - A hash batch shares its directory's two folders with the frame and
//   owns its listings: a folder closes when the last of the two lets it go,
//   never under a reading job.
// - A waiting directory (compared, not yet recorded) owns its record and
//   batch until it is recorded, in the order directories were compared.
// Descriptors: the frames that keep their folders and the waiting batches
// together hold at most half the process's limit.

namespace kestrun {
namespace {

// How a subdirectory is walked: as a pair, or on one side alone.
enum class Visit { pair, source_only, backup_only };

struct Subdir {
  std::string name;  // raw bytes
  Visit visit;
  platform::FileId source_id;  // as listed, on the sides it is walked on
  platform::FileId backup_id;
};

// A finished directory whose subdirectories are still to be walked. The
// walk keeps one per directory on the current path instead of recursing, so
// no depth of tree can exhaust the thread's stack. Its open folders are what
// the subdirectories are opened from; deep down they are closed and opened
// again when needed, so no depth can exhaust the descriptors either.
struct Frame {
  std::string text_rel;
  std::string name;  // raw bytes, in its parent frame's folders
  // Shared with the directory's hash batch, which may outlive the frame.
  std::shared_ptr<platform::DirHandle> source;
  std::shared_ptr<platform::DirHandle> backup;
  platform::FileId source_id;
  platform::FileId backup_id;
  std::vector<Subdir> subdirs;  // in name order
  std::size_t next = 0;

  std::shared_ptr<platform::DirHandle>& folder(Side side) { return side == Side::source ? source : backup; }
  bool holds(Side side) { return folder(side) && folder(side)->is_open(); }
  const platform::FileId& id(Side side) const { return side == Side::source ? source_id : backup_id; }
};

// The names that are directories on either side, in name order, each once:
// a pair where both sides are directories, one-sided where only one is (the
// other side lacks the name, or holds another kind). A one-sided directory
// passes an empty listing for its other side.
std::vector<Subdir> subdirs_of(const Listing& source, const Listing& backup) {
  std::vector<Subdir> subdirs;
  merge_by_name(source, backup, [&](std::size_t s, std::size_t b) {
    const bool in_source = s != Listing::npos && source.kind(s) == platform::EntryKind::directory;
    const bool in_backup = b != Listing::npos && backup.kind(b) == platform::EntryKind::directory;
    if (!in_source && !in_backup) return;
    const Visit visit = !in_backup ? Visit::source_only : !in_source ? Visit::backup_only : Visit::pair;
    subdirs.push_back(Subdir{std::string(in_source ? source.name(s) : backup.name(b)), visit,
                             in_source ? source.entry(s).id : platform::FileId{},
                             in_backup ? backup.entry(b).id : platform::FileId{}});
  });
  return subdirs;
}

// The folder at rel below root: the root by its path, everything below it
// one component at a time, never through a link.
platform::OsResult<platform::DirHandle> open_start(const std::string& root, std::string_view rel) {
  auto dir = platform::DirHandle::open(root);
  while (dir && !rel.empty()) {
    const std::size_t slash = rel.find('/');
    dir = dir->open_dir(rel.substr(0, slash));
    rel.remove_prefix(slash == std::string_view::npos ? rel.size() : slash + 1);
  }
  return dir;
}

// How many frames below the first keep their folders open: a fraction of
// the process's descriptors, since other runs and the hashing need theirs.
std::size_t held_frames() { return std::clamp<std::size_t>(platform::open_file_limit() / 16, 2, 64); }

// How many compared directories may wait to be recorded while their hash
// batches run; each keeps its two folders open.
std::size_t unrecorded_bound() { return std::clamp<std::size_t>(platform::open_file_limit() / 16, 1, 64); }

// How many listed entries the batches of waiting directories may keep (about
// 50 bytes each) before the oldest is waited for: a few huge folders in a
// row must not each keep their listings while the walk lists the next.
constexpr std::size_t kHeldEntriesBound = std::size_t{1} << 18;

// A compared directory that is not recorded yet. Its batch owns whatever
// it still reads.
struct Unrecorded {
  ComparedDir compared;
  std::size_t held = 0;  // listed entries its batch keeps
};

// The most descriptors the walk's own folders take: two per frame that
// keeps its folders (the newest ones and the first), two per waiting batch
// (one more may wait before the oldest is recorded), one folder passed on
// the way while reopening.
std::size_t walk_descriptors(std::size_t held_frames, std::size_t unrecorded_bound) {
  return 2 * (held_frames + 1) + 2 * (unrecorded_bound + 1) + 1;
}

class Walk {
 public:
  Walk(const WalkContext& context, ProgressSink& sink)
      : context_(context), state_(*context.state), recorded_before_(state_.done), sink_(sink) {
    // Below 32 descriptors the walk takes the least it can work with.
    KS_INVARIANT(platform::open_file_limit() < 32 ||
                     walk_descriptors(held_frames_, unrecorded_bound_) <= platform::open_file_limit() / 2,
                 "the walk's folders take at most half the descriptors");
  }

  Expected<void> run(const std::string& rel) {
    // Pre-order: a directory's record, then each subdirectory in name order
    // with its whole subtree.
    const auto open_root = [&](Side side) {
      return open_start(side == Side::source ? context_.source_root : context_.backup_root, rel);
    };
    visit(Visit::pair, std::string(), rel, Subdir{}, open_root);
    if (auto done = record_done(false); !done) return done;
    while (!stack_.empty()) {
      // By index, never by reference: visit() may push a frame and move the
      // others.
      const std::size_t parent = stack_.size() - 1;
      if (stack_[parent].next == stack_[parent].subdirs.size()) {
        stack_.pop_back();
        continue;
      }
      Subdir subdir = std::move(stack_[parent].subdirs[stack_[parent].next++]);
      std::string text_rel = child_text(stack_[parent].text_rel, subdir.name);
      const auto open = [&](Side side) -> platform::OsResult<platform::DirHandle> {
        auto folder = open_folder(parent, side);
        if (!folder) return std::move(folder).error();
        return (*folder)->open_dir(subdir.name, side == Side::source ? subdir.source_id : subdir.backup_id);
      };
      std::string name = subdir.name;
      visit(subdir.visit, std::move(name), std::move(text_rel), subdir, open);
      if (auto done = record_done(false); !done) return done;
    }
    return record_done(true);
  }

 private:
  // Opens, lists and compares one directory and queues it to be recorded,
  // then leaves a frame for its subdirectories. A directory that cannot be
  // opened or listed has none.
  template <typename Open>
  void visit(Visit how, std::string name, std::string text_rel, const Subdir& listed, const Open& open) {
    KS_INVARIANT(owner_.is_current(), "only the walking thread lists and compares");
    Frame frame{std::move(text_rel), std::move(name), {}, {}, listed.source_id, listed.backup_id, {}, 0};
    const std::string& rel = frame.text_rel;
    if (how == Visit::pair) {
      auto source = list_side(open, Side::source, frame);
      if (!source) {
        unreadable(rel, fmt::format("cannot read source directory: {}", source.error().text()));
        return;
      }
      auto backup = list_side(open, Side::backup, frame);
      if (!backup) {
        unreadable(rel, fmt::format("cannot read backup directory: {}", backup.error().text()));
        return;
      }
      frame.subdirs = subdirs_of(*source, *backup);
      if (!recorded_before_.contains(rel)) {
        const DirAt at{rel, frame.source, frame.backup};
        queue_record(Unrecorded{compare_listings(context_, at, std::move(source).value(), std::move(backup).value())});
      }
    } else {
      const Side side = how == Visit::source_only ? Side::source : Side::backup;
      auto listing = list_side(open, side, frame);
      if (!listing) {
        unreadable(rel, fmt::format("cannot read {} directory: {}", side_name(side), listing.error().text()));
        return;
      }
      if (!recorded_before_.contains(rel)) {
        const DirAt at{rel, {}, {}};
        queue_record(Unrecorded{ComparedDir{one_side_record(context_, at, side, *listing), {}}});
      }
      frame.subdirs = side == Side::source ? subdirs_of(*listing, Listing()) : subdirs_of(Listing(), *listing);
    }
    if (!frame.subdirs.empty()) push(std::move(frame));
  }

  // Opens the side's folder into the frame and lists it.
  template <typename Open>
  platform::OsResult<Listing> list_side(const Open& open, Side side, Frame& frame) {
    auto folder = open(side);
    if (!folder) return std::move(folder).error();
    frame.folder(side) = std::make_shared<platform::DirHandle>(std::move(folder).value());
    return list_dir(*frame.folder(side), !context_.deep);
  }

  void push(Frame frame) {
    stack_.push_back(std::move(frame));
    // Only the newest frames (and the first) hold their folders: the frame
    // that falls out of that window closes its own; open_folder() reaches
    // them again if needed.
    if (stack_.size() > held_frames_ + 1) {
      Frame& dropped = stack_[stack_.size() - 1 - held_frames_];
      dropped.source.reset();
      dropped.backup.reset();
    }
  }

  // The side's folder of the frame at index, opened again when it was
  // closed: from the nearest frame below that holds one, one component at a
  // time, each still the folder that was listed. The frames just above
  // index keep theirs again.
  platform::OsResult<const platform::DirHandle*> open_folder(std::size_t index, Side side) {
    KS_INVARIANT(index < stack_.size(), "the folder is opened from a frame on the stack");
    if (stack_[index].holds(side)) return stack_[index].folder(side).get();
    std::size_t from = index;
    while (from > 0 && !stack_[from].holds(side)) --from;
    KS_INVARIANT(stack_[from].holds(side), "the first frame holds its folders while the walk goes on");
    const std::size_t keep_from = index + 1 > held_frames_ ? index + 1 - held_frames_ : 1;
    platform::DirHandle passing;  // a folder on the way that is not kept
    const platform::DirHandle* at = stack_[from].folder(side).get();
    for (std::size_t k = from + 1; k <= index; ++k) {
      auto opened = at->open_dir(stack_[k].name, stack_[k].id(side));
      if (!opened) return std::move(opened).error();
      if (k >= keep_from) {
        stack_[k].folder(side) = std::make_shared<platform::DirHandle>(std::move(opened).value());
        at = stack_[k].folder(side).get();
      } else {
        passing = std::move(opened).value();
        at = &passing;
      }
    }
    return at;
  }

  void unreadable(const std::string& text_rel, std::string detail) {
    if (recorded_before_.contains(text_rel)) return;
    queue_record(Unrecorded{ComparedDir{unreadable_dir_record(text_rel, std::move(detail)), {}}});
  }

  // Queues a compared directory to be recorded.
  void queue_record(Unrecorded compared) {
    compared.held = compared.compared.batch.listed_entries();
    KS_INVARIANT(unrecorded_.size() <= unrecorded_bound_, "no more batches wait than the descriptors allow");
    held_entries_ += compared.held;
    unrecorded_.push_back(std::move(compared));
  }

  // Records the compared directories in the order they were compared: each
  // as soon as its batch is done, the oldest one waited for once too many
  // wait or their batches keep too many listed entries, and with all, every
  // one.
  Expected<void> record_done(bool all) {
    while (!unrecorded_.empty()) {
      Unrecorded& oldest = unrecorded_.front();
      if (!all && unrecorded_.size() <= unrecorded_bound_ && held_entries_ <= kHeldEntriesBound &&
          !oldest.compared.batch.done()) {
        break;
      }
      DirRecord record = finish_compared(std::move(oldest.compared));
      KS_INVARIANT(held_entries_ >= oldest.held, "held_entries_ is the sum of the waiting directories' held");
      held_entries_ -= oldest.held;
      unrecorded_.pop_front();
      KS_INVARIANT(!unrecorded_.empty() || held_entries_ == 0, "nothing is held once every directory is recorded");
      if (auto done = finish_dir(state_, std::move(record), sink_); !done) return done;
    }
    return {};
  }

  const WalkContext& context_;
  RunState& state_;
  // The done set, read back before the walk; the walk adds nothing to it.
  // Directories this walk records are never looked up: two names that differ
  // only in bytes that are not UTF-8 share one text, and the second must
  // still be compared.
  const std::unordered_set<std::string>& recorded_before_;
  ProgressSink& sink_;
  std::vector<Frame> stack_;
  std::deque<Unrecorded> unrecorded_;
  std::size_t held_entries_ = 0;  // the sum of their held
  const std::size_t unrecorded_bound_ = unrecorded_bound();
  const std::size_t held_frames_ = held_frames();
  [[no_unique_address]] platform::OwningThread owner_;  // the walking thread
};

}  // namespace

Expected<void> compare_dir(const WalkContext& context, const std::string& rel, ProgressSink& sink) {
  KS_INVARIANT(context.state != nullptr, "a walk's context points to the run's state");
  KS_INVARIANT(context.state->owner.is_current(), "only the walking thread touches the run's state");
  return Walk(context, sink).run(rel);
}

}  // namespace kestrun
