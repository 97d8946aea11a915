#include "core/compare/classify_entries.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/compare/hashing.h"
#include "core/compare/rel_path.h"
#include "core/text/utf8.h"
#include "platform/invariant.h"

namespace kestrun {

std::string_view side_name(Side side) { return side == Side::source ? "source" : "backup"; }

namespace {

using Size = std::optional<std::uint64_t>;

// Times are within the tolerance when the whole seconds of |source - backup|
// (a signed 64-bit difference of 100-ns units) do not exceed it.
bool within_tolerance(std::uint64_t source_mtime, std::uint64_t backup_mtime, std::uint64_t tolerance) {
  const std::uint64_t d = source_mtime - backup_mtime;  // wraps like the signed difference
  const std::uint64_t magnitude = static_cast<std::int64_t>(d) < 0 ? std::uint64_t{0} - d : d;
  return magnitude / 10000000u <= tolerance;
}

// A stored link target as a path: its components, a leading root or "."
// counted as one and empty and "." components elsewhere dropped, and whether
// a "/" follows its last name. That trailing "/" (or "/.") asks for a folder:
// "a/" does not resolve where a is a file, so it is not the same as "a".
struct LinkPath {
  std::vector<std::string_view> parts;
  bool folder_required = false;
  bool operator==(const LinkPath&) const = default;
};

LinkPath link_path(std::string_view path) {
  LinkPath link;
  if (path.starts_with('/')) {
    link.parts.emplace_back("/");
  } else if (path == "." || path.starts_with("./")) {
    link.parts.emplace_back(".");
  }
  bool after_name = false;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") {
      link.parts.push_back(part);
      // ".." is a folder already: a "/" after it changes nothing.
      after_name = part != "..";
      link.folder_required = false;
    }
    if (slash != std::string_view::npos && after_name) link.folder_required = true;
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return link;
}

// Two link targets are the same when they resolve alike as paths: "a//b"
// and "a/./b" name a/b, while "a/b/" and "a/b/." name a/b only as a folder.
bool same_target(std::string_view source, std::string_view backup) {
  return source == backup || link_path(source) == link_path(backup);
}

// Counts a read pair and adds its drift when it has one.
void add_hash_result(DirRecord& record, std::string_view name, std::uint64_t size, PairOutcome outcome) {
  if (!outcome.ok()) {
    ++record.counts.unreadable;
    record.drifts.push_back(Drift{child_text(record.dir, name), DriftKind::unreadable,
                                  fmt::format("cannot compare: {}", outcome.error()), size, size});
    return;
  }
  record.counts.bytes_hashed += 2 * size;
  if (*outcome == Contents::same) {
    ++record.counts.files_ok;
    return;
  }
  ++record.counts.modified;
  record.drifts.push_back(
      Drift{child_text(record.dir, name), DriftKind::modified, "content differs (SHA-256 mismatch)", size, size});
}

class EntryClassifier {
 public:
  EntryClassifier(const WalkContext& context, const DirAt& at) : context_(context), at_(at) {
    record_.dir = std::string(at.text_rel);
  }

  // Classifies every name of the two listings (one of them empty for a
  // one-sided directory) in name order.
  void classify(const Listing& source, const Listing& backup) {
    merge_by_name(source, backup, [&](std::size_t s, std::size_t b) {
      if (b == Listing::npos) {
        missing_entry(source.name(s), source.entry(s));
      } else if (s == Listing::npos) {
        extra_entry(backup.name(b), backup.entry(b));
      } else {
        pair_entry(source.name(s), source.entry(s), backup.entry(b),
                   ListedPair{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(b)});
      }
    });
  }

  // In deep mode nearly every pair is read: room for all at once, instead
  // of a queue that doubles (and is copied) as it grows.
  void expect_pairs(std::size_t count) { queue_.reserve(count); }

  // Every directory's record, once its entries are classified: dirs_done 1
  // and the extra pass's drifts after the source pass's. It moves the record
  // out, so it is taken once; a batch's outcomes come after it
  // (add_batch_outcomes).
  DirRecord take_record() {
    counts().dirs_done = 1;
    record_.drifts.insert(record_.drifts.end(), std::make_move_iterator(extras_.begin()),
                          std::make_move_iterator(extras_.end()));
    return std::move(record_);
  }

  // The record so far, and the batch of pairs still to be read, started;
  // the batch keeps the listings its pairs point into. Without pairs to
  // read, the listings are let go here.
  ClassifiedDir start_batch(Listing source, Listing backup, HashPool& pool) {
    ClassifiedDir classified{take_record(), {}};
    if (!queue_.empty()) {
      // Queued in source order, which is also their backup order.
      KS_INVARIANT(queue_.back().source < source.size() && queue_.back().backup < backup.size(),
                   "a batch's pairs point into its listings");
      classified.batch =
          HashBatch(FilePairs{at_.source, at_.backup, std::move(source), std::move(backup), std::move(queue_)}, pool);
    }
    return classified;
  }

 private:
  Counts& counts() { return record_.counts; }

  // Both entries of one name; pair is where they are in the two listings.
  void pair_entry(std::string_view name, const Entry& s, const Entry& b, ListedPair pair) {
    if (s.kind == platform::EntryKind::directory && b.kind == platform::EntryKind::directory) return;  // walked later
    ++counts().files_compared;
    if (s.kind != b.kind) {
      ++counts().modified;
      add(name, DriftKind::modified,
          fmt::format("kind mismatch (source is a {}, backup is a {})", entry_kind_name(s.kind),
                      entry_kind_name(b.kind)),
          s.size, b.size);
    } else if (s.kind == platform::EntryKind::symlink) {
      link_pair(name);
    } else if (platform::is_special(s.kind)) {
      special_pair(name, s, b);
    } else {
      file_pair(name, s, b, pair);
    }
  }

  void missing_entry(std::string_view name, const Entry& source) {
    if (source.kind == platform::EntryKind::directory) return;
    ++counts().files_compared;
    ++counts().missing;
    add(name, DriftKind::missing, "missing from backup", source.size, std::nullopt);
  }

  // Its drift comes after the source pass's drifts and before the hash
  // batch's: source pass, extra pass, hash batch.
  void extra_entry(std::string_view name, const Entry& backup) {
    if (backup.kind == platform::EntryKind::directory) return;
    ++counts().files_compared;
    ++counts().extra;
    extras_.push_back(
        Drift{child_text(at_.text_rel, name), DriftKind::extra, "not present in source", std::nullopt, backup.size});
  }

  void add(std::string_view name, DriftKind kind, std::string detail, Size source_size, Size backup_size) {
    record_.drifts.push_back(Drift{child_text(at_.text_rel, name), kind, std::move(detail), source_size, backup_size});
  }

  // A drift of a pair whose sizes differ; false when they are equal.
  bool sizes_differ(std::string_view name, const Entry& s, const Entry& b) {
    if (s.size == b.size) return false;
    ++counts().modified;
    add(name, DriftKind::modified, fmt::format("size differs (source {} B, backup {} B)", s.size, b.size), s.size,
        b.size);
    return true;
  }

  void file_pair(std::string_view name, const Entry& s, const Entry& b, ListedPair pair) {
    if (sizes_differ(name, s, b)) return;
    if (!context_.deep && within_tolerance(s.mtime, b.mtime, context_.tolerance_seconds)) {
      ++counts().files_ok;
      return;
    }
    queue_.push_back(pair);
  }

  // Two special files of one kind: there is nothing to read, so in both
  // modes they are compared by what the listing says, as quick mode
  // compares files, and a device by the device it stands for too.
  void special_pair(std::string_view name, const Entry& s, const Entry& b) {
    if (sizes_differ(name, s, b)) return;
    const char* differs = nullptr;
    if (s.device_number != b.device_number) {
      differs = "device differs";
    } else if (!within_tolerance(s.mtime, b.mtime, context_.tolerance_seconds)) {
      differs = "modification time differs";
    }
    if (differs == nullptr) {
      ++counts().files_ok;
      return;
    }
    ++counts().modified;
    add(name, DriftKind::modified, differs, s.size, b.size);
  }

  void link_pair(std::string_view name) {
    auto source = at_.source->read_link(name);
    auto backup = at_.backup->read_link(name);
    if (!source || !backup) {
      ++counts().unreadable;
      const auto& error = !source ? source.error() : backup.error();
      add(name, DriftKind::unreadable, fmt::format("cannot read symlink: {}", error.text()), std::nullopt,
          std::nullopt);
      return;
    }
    if (same_target(*source, *backup)) {
      ++counts().files_ok;
      return;
    }
    ++counts().modified;
    add(name, DriftKind::modified,
        fmt::format("symlink target differs (source → {}, backup → {})", text::to_utf8_lossy(*source),
                    text::to_utf8_lossy(*backup)),
        std::nullopt, std::nullopt);
  }

  const WalkContext& context_;
  const DirAt& at_;
  DirRecord record_;
  std::vector<Drift> extras_;  // of the backup's own entries, in name order
  std::vector<ListedPair> queue_;
};

}  // namespace

ClassifiedDir classify_entries(const WalkContext& context, const DirAt& at, Listing source, Listing backup,
                               HashPool& pool) {
  KS_INVARIANT(at.source != nullptr && at.source->is_open() && at.backup != nullptr && at.backup->is_open(),
               "a compared pair's folders are open");
  // A pair is kept as two 32-bit positions; a listing refuses more entries.
  KS_INVARIANT(source.size() <= UINT32_MAX && backup.size() <= UINT32_MAX, "listed positions fit 32 bits");
  EntryClassifier classifier(context, at);
  if (context.deep) classifier.expect_pairs(std::min(source.size(), backup.size()));
  classifier.classify(source, backup);
  return classifier.start_batch(std::move(source), std::move(backup), pool);
}

DirRecord classify_one_side(const WalkContext& context, const DirAt& at, Side side, const Listing& listing) {
  EntryClassifier classifier(context, at);
  const Listing none;
  classifier.classify(side == Side::source ? listing : none, side == Side::source ? none : listing);
  return classifier.take_record();  // a one-sided listing queues no pair to read
}

DirRecord add_batch_outcomes(ClassifiedDir classified) {
  DirRecord& record = classified.record;
  classified.batch.take_results([&](std::string_view name, std::uint64_t size, PairOutcome outcome) {
    add_hash_result(record, name, size, std::move(outcome));
  });
  return std::move(record);
}

}  // namespace kestrun
