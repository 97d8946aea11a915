#include "core/src/compare/tree_walk.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/src/compare/dir_compare.h"
#include "core/src/compare/finish_dir.h"
#include "core/src/compare/listing.h"
#include "core/src/compare/rel_path.h"

namespace kestrun {
namespace {

// How a subdirectory is walked: as a pair, or on one side alone.
enum class Visit { pair, source_only, backup_only };

struct Subdir {
  std::string name;  // raw bytes
  Visit visit;
};

// A finished directory whose subdirectories are still to be walked. The
// walk keeps one per directory on the current path instead of recursing, so
// no depth of tree can exhaust the thread's stack.
struct Frame {
  std::string raw_rel;
  std::string text_rel;
  std::vector<Subdir> subdirs;  // in name order
  std::size_t next = 0;
};

// The names that are directories on either side, in name order, each once.
std::vector<Subdir> pair_subdirs(Listing& source, Listing& backup) {
  std::vector<Subdir> subdirs;
  auto s = source.begin();
  auto b = backup.begin();
  const auto next_dir = [](Listing::iterator it, Listing::iterator end) {
    while (it != end && it->entry.kind != EntryKind::directory) ++it;
    return it;
  };
  s = next_dir(s, source.end());
  b = next_dir(b, backup.end());
  while (s != source.end() || b != backup.end()) {
    if (b == backup.end() || (s != source.end() && s->name < b->name)) {
      subdirs.push_back(Subdir{std::move(s->name), Visit::source_only});
      s = next_dir(++s, source.end());
    } else if (s == source.end() || b->name < s->name) {
      subdirs.push_back(Subdir{std::move(b->name), Visit::backup_only});
      b = next_dir(++b, backup.end());
    } else {
      subdirs.push_back(Subdir{std::move(s->name), Visit::pair});
      s = next_dir(++s, source.end());
      b = next_dir(++b, backup.end());
    }
  }
  return subdirs;
}

std::vector<Subdir> one_side_subdirs(Listing& listing, Visit visit) {
  std::vector<Subdir> subdirs;
  for (auto& entry : listing) {
    if (entry.entry.kind == EntryKind::directory) subdirs.push_back(Subdir{std::move(entry.name), visit});
  }
  return subdirs;
}

class Walk {
 public:
  Walk(const WalkContext& context, ProgressSink& sink)
      : context_(context), state_(*context.state), recorded_before_(state_.done), sink_(sink) {}

  Expected<void> run(const std::string& rel) {
    // Pre-order: a directory's record, then each subdirectory in name order
    // with its whole subtree.
    if (auto done = visit(Visit::pair, rel, rel); !done) return done;
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.subdirs.size()) {
        stack_.pop_back();
        continue;
      }
      // Taken out of the frame: visit() may push a frame and move this one.
      Subdir subdir = std::move(top.subdirs[top.next++]);
      std::string raw_rel = child_rel(top.raw_rel, subdir.name);
      std::string text_rel = child_text(top.text_rel, subdir.name);
      if (auto done = visit(subdir.visit, std::move(raw_rel), std::move(text_rel)); !done) return done;
    }
    return {};
  }

 private:
  // Lists, compares and records one directory, then leaves a frame for its
  // subdirectories. A directory that cannot be listed has none.
  Expected<void> visit(Visit how, std::string raw_rel, std::string text_rel) {
    const std::string source_path =
        how == Visit::backup_only ? std::string() : join_rel(context_.source_root, raw_rel);
    const std::string backup_path =
        how == Visit::source_only ? std::string() : join_rel(context_.backup_root, raw_rel);
    const DirAt at{text_rel, source_path, backup_path};

    std::vector<Subdir> subdirs;
    if (how == Visit::pair) {
      auto source = list_dir(source_path);
      if (!source) {
        return unreadable(text_rel, fmt::format("cannot read source directory: {}", source.error().text()));
      }
      auto backup = list_dir(backup_path);
      if (!backup) {
        return unreadable(text_rel, fmt::format("cannot read backup directory: {}", backup.error().text()));
      }
      if (!recorded_before_.contains(text_rel)) {
        if (auto done = finish_dir(state_, compare_listings(context_, at, *source, *backup), sink_); !done) {
          return done;
        }
      }
      subdirs = pair_subdirs(*source, *backup);
    } else {
      const Side side = how == Visit::source_only ? Side::source : Side::backup;
      auto listing = list_dir(side == Side::source ? source_path : backup_path);
      if (!listing) {
        return unreadable(text_rel,
                          fmt::format("cannot read {} directory: {}", side_name(side), listing.error().text()));
      }
      if (!recorded_before_.contains(text_rel)) {
        if (auto done = finish_dir(state_, one_side_record(context_, at, side, *listing), sink_); !done) {
          return done;
        }
      }
      subdirs = one_side_subdirs(*listing, how);
    }
    if (!subdirs.empty()) stack_.push_back(Frame{std::move(raw_rel), std::move(text_rel), std::move(subdirs)});
    return {};
  }

  Expected<void> unreadable(const std::string& text_rel, std::string detail) {
    if (recorded_before_.contains(text_rel)) return {};
    return finish_dir(state_, unreadable_dir_record(text_rel, std::move(detail)), sink_);
  }

  const WalkContext& context_;
  RunState& state_;
  // The done set as the walk found it. Directories this walk records are not
  // looked up: two names that differ only in bytes that are not UTF-8 share
  // one text, and the second must still be compared.
  const std::unordered_set<std::string> recorded_before_;
  ProgressSink& sink_;
  std::vector<Frame> stack_;
};

}  // namespace

Expected<void> compare_dir(const WalkContext& context, const std::string& rel, ProgressSink& sink) {
  return Walk(context, sink).run(rel);
}

}  // namespace kestrun
