#include "core/compare/tree_walk.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/compare/classify_entries.h"
#include "core/compare/finish_dir.h"
#include "core/compare/listing.h"
#include "core/compare/rel_path.h"
#include "platform/dir_handle.h"
#include "platform/invariant.h"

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

// A listed directory whose subdirectories are still to be walked. The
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
  bool keeps_open(Side side) { return folder(side) && folder(side)->is_open(); }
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

// How many listed entries the batches of waiting directories may keep (about
// 50 bytes each) before the oldest is waited for: a few huge folders in a
// row must not each keep their listings while the walk lists the next.
constexpr std::size_t kWaitingEntriesBound = std::size_t{1} << 18;

// A classified directory that is not recorded yet. Its batch owns whatever
// it still reads.
struct WaitingDir {
  ClassifiedDir classified;
  std::size_t listed_entries = 0;  // that its batch keeps
};

// The most descriptors the walk's own folders take: two per frame that
// keeps its folders (the newest ones and the first), two per waiting batch
// (one more may wait before the oldest is recorded), one folder passed on
// the way while reopening.
constexpr std::size_t walk_descriptors(std::size_t frames_kept_open, std::size_t waiting_dirs_bound) {
  return 2 * (frames_kept_open + 1) + 2 * (waiting_dirs_bound + 1) + 1;
}

// What a hash job that reads holds: one file at a time, counted as two, for
// one that a library may open for a moment beside it (OpenSSL reads its
// configuration on first use).
constexpr std::size_t kDescriptorsPerHashJob = 2;

// What one walk keeps open at once. It takes at most half the process's
// open-file limit, the rest being the process's own (other runs included):
// its folders and the files of the hash jobs that read at once.
struct DescriptorBudget {
  // How many frames below the first keep their folders open.
  std::size_t frames_kept_open = 0;
  // How many classified directories may wait to be recorded while their
  // hash batches run; each keeps its two folders open.
  std::size_t waiting_dirs = 0;
  // How many hash jobs read at once, the walking thread's own included; 0
  // when the limit leaves room for none.
  std::size_t hash_jobs = 0;
};

// The fewest frames and waiting directories the walk works with.
constexpr std::size_t kFewestFramesKeptOpen = 2;
constexpr std::size_t kFewestWaitingDirs = 1;

constexpr DescriptorBudget descriptor_budget(std::size_t limit) {
  DescriptorBudget budget;
  budget.frames_kept_open = std::clamp<std::size_t>(limit / 16, kFewestFramesKeptOpen, 64);
  budget.waiting_dirs = std::clamp<std::size_t>(limit / 16, kFewestWaitingDirs, 64);
  const std::size_t folders = walk_descriptors(budget.frames_kept_open, budget.waiting_dirs);
  if (limit / 2 > folders) budget.hash_jobs = (limit / 2 - folders) / kDescriptorsPerHashJob;
  return budget;
}

// The least limit a walk works with: the folders it cannot do without and
// one hash job in half of it.
constexpr std::size_t kLeastOpenFileLimit =
    2 * (walk_descriptors(kFewestFramesKeptOpen, kFewestWaitingDirs) + kDescriptorsPerHashJob);
static_assert(descriptor_budget(kLeastOpenFileLimit).hash_jobs == 1 &&
              descriptor_budget(kLeastOpenFileLimit - 1).hash_jobs == 0);

class Walk {
 public:
  Walk(const WalkContext& context, RunState& state, ProgressSink& sink, const DescriptorBudget& budget)
      : context_(context),
        state_(state),
        recorded_before_(state.done),
        sink_(sink),
        frames_kept_open_(budget.frames_kept_open),
        waiting_dirs_bound_(budget.waiting_dirs),
        hash_pool_(budget.hash_jobs) {}

  Expected<void> run() {
    // Pre-order: a directory's record, then each subdirectory in name order
    // with its whole subtree.
    const auto open_root = [&](Side side) {
      return platform::DirHandle::open(side == Side::source ? context_.source_root : context_.backup_root);
    };
    visit(Visit::pair, std::string(), std::string(), Subdir{}, open_root);
    if (auto recorded = record_waiting(false); !recorded) return recorded;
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
      if (auto recorded = record_waiting(false); !recorded) return recorded;
    }
    return record_waiting(true);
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
        queue_waiting(WaitingDir{
            classify_entries(context_, at, std::move(source).value(), std::move(backup).value(), hash_pool_)});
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
        queue_waiting(WaitingDir{ClassifiedDir{classify_one_side(context_, at, side, *listing), {}}});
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
    // Only the newest frames (and the first) keep their folders open: the
    // frame that falls out of that window lets its own go (a batch still
    // reading them keeps them open); open_folder() reaches them again if
    // needed.
    if (stack_.size() > frames_kept_open_ + 1) {
      Frame& dropped = stack_[stack_.size() - 1 - frames_kept_open_];
      dropped.source.reset();
      dropped.backup.reset();
    }
  }

  // The side's folder of the frame at index, opened again when it was let
  // go: from the nearest frame below that keeps one open, one component at
  // a time, each still the folder that was listed. The frame at index and
  // the ones just below it keep theirs again; the folder returned is the
  // frame's own, open while the frame keeps it.
  platform::OsResult<const platform::DirHandle*> open_folder(std::size_t index, Side side) {
    KS_INVARIANT(index < stack_.size(), "the folder is opened from a frame on the stack");
    Frame& frame = stack_[index];
    if (frame.keeps_open(side)) return frame.folder(side).get();
    std::size_t from = index;
    while (from > 0 && !stack_[from].keeps_open(side)) --from;
    KS_INVARIANT(stack_[from].keeps_open(side), "the first frame keeps its folders open while the walk goes on");
    const std::size_t keep_from = index + 1 > frames_kept_open_ ? index + 1 - frames_kept_open_ : 1;
    platform::DirHandle passing;  // a folder on the way that is not kept
    const platform::DirHandle* at = stack_[from].folder(side).get();
    for (std::size_t k = from + 1; k <= index; ++k) {
      auto opened = at->open_dir(stack_[k].name, stack_[k].id(side));
      if (!opened) return std::move(opened).error();
      if (k >= keep_from || k == index) {
        stack_[k].folder(side) = std::make_shared<platform::DirHandle>(std::move(opened).value());
        at = stack_[k].folder(side).get();
      } else {
        passing = std::move(opened).value();
        at = &passing;
      }
    }
    return frame.folder(side).get();
  }

  void unreadable(const std::string& text_rel, std::string detail) {
    if (recorded_before_.contains(text_rel)) return;
    queue_waiting(WaitingDir{ClassifiedDir{unreadable_dir_record(text_rel, std::move(detail)), {}}});
  }

  // Queues a classified directory to be recorded.
  void queue_waiting(WaitingDir waiting) {
    waiting.listed_entries = waiting.classified.batch.listed_entries();
    KS_INVARIANT(waiting_.size() <= waiting_dirs_bound_, "no more batches wait than the descriptors allow");
    waiting_entries_ += waiting.listed_entries;
    waiting_.push_back(std::move(waiting));
  }

  // Records the waiting directories in the order they were classified: each
  // as soon as its batch is done, the oldest one waited for once too many
  // wait or their batches keep too many listed entries, and with all, every
  // one.
  Expected<void> record_waiting(bool all) {
    while (!waiting_.empty()) {
      WaitingDir& oldest = waiting_.front();
      if (!all && waiting_.size() <= waiting_dirs_bound_ && waiting_entries_ <= kWaitingEntriesBound &&
          !oldest.classified.batch.finished()) {
        break;
      }
      DirRecord record = add_batch_outcomes(std::move(oldest.classified));
      KS_INVARIANT(waiting_entries_ >= oldest.listed_entries,
                   "waiting_entries_ is the sum of the waiting directories' listed entries");
      waiting_entries_ -= oldest.listed_entries;
      waiting_.pop_front();
      KS_INVARIANT(!waiting_.empty() || waiting_entries_ == 0,
                   "no listed entry waits once every directory is recorded");
      if (auto recorded = finish_dir(state_, std::move(record), sink_); !recorded) return recorded;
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
  const std::size_t frames_kept_open_;
  const std::size_t waiting_dirs_bound_;
  HashPool hash_pool_;  // outlives every batch in waiting_
  std::vector<Frame> stack_;
  std::deque<WaitingDir> waiting_;
  std::size_t waiting_entries_ = 0;  // the sum of their listed entries

  [[no_unique_address]] platform::OwningThread owner_;  // the walking thread
};

}  // namespace

Expected<void> compare_dir(const WalkContext& context, RunState& state, ProgressSink& sink) {
  KS_INVARIANT(state.owner.is_current(), "only the walking thread touches the run's state");
  const std::size_t limit = platform::open_file_limit();
  const DescriptorBudget budget = descriptor_budget(limit);
  // Without room for one hash job a pair could only be reported unreadable
  // for want of a descriptor: the run fails instead, before it opens
  // anything.
  if (budget.hash_jobs == 0) {
    return ErrorChain(fmt::format("the open-file limit ({}) is too low for a run, which needs at least {}", limit,
                                  kLeastOpenFileLimit));
  }
  KS_INVARIANT(
      walk_descriptors(budget.frames_kept_open, budget.waiting_dirs) + kDescriptorsPerHashJob * budget.hash_jobs <=
          limit / 2,
      "a walk takes at most half the descriptors");
  return Walk(context, state, sink, budget).run();
}

}  // namespace kestrun
