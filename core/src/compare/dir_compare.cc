#include "core/src/compare/dir_compare.h"

#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/src/compare/hashing.h"
#include "core/src/compare/rel_path.h"
#include "core/text/utf8.h"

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
void add_hash_result(DirRecord& record, HashResult result) {
  const std::uint64_t size = result.size;
  if (!result.outcome.ok()) {
    ++record.counts.unreadable;
    record.drifts.push_back(Drift{std::move(result.rel), DriftKind::unreadable,
                                  fmt::format("cannot compare: {}", result.outcome.error()), size, size});
    return;
  }
  record.counts.bytes_hashed += 2 * size;
  if (*result.outcome) {
    ++record.counts.files_ok;
    return;
  }
  ++record.counts.modified;
  record.drifts.push_back(
      Drift{std::move(result.rel), DriftKind::modified, "content differs (SHA-256 mismatch)", size, size});
}

class DirComparison {
 public:
  DirComparison(const WalkContext& context, const DirAt& at) : context_(context), at_(at) {
    record_.dir = std::string(at.text_rel);
  }

  void source_entry(const ListedEntry& source, const Entry* backup) {
    const Entry& s = source.entry;
    if (backup == nullptr) {
      missing_entry(source);
      return;
    }
    const Entry& b = *backup;
    if (s.kind == platform::EntryType::directory && b.kind == platform::EntryType::directory) return;  // walked later
    ++counts().files_compared;
    if (s.kind != b.kind) {
      ++counts().modified;
      add(source.name, DriftKind::modified,
          fmt::format("kind mismatch (source is a {}, backup is a {})", entry_kind_name(s.kind),
                      entry_kind_name(b.kind)),
          s.size, b.size);
    } else if (s.kind == platform::EntryType::symlink) {
      link_pair(source.name);
    } else {
      file_pair(source.name, s, b);
    }
  }

  void missing_entry(const ListedEntry& source) {
    if (source.entry.kind == platform::EntryType::directory) return;
    ++counts().files_compared;
    ++counts().missing;
    add(source.name, DriftKind::missing, "missing from backup", source.entry.size, std::nullopt);
  }

  void extra_entry(const ListedEntry& backup) {
    if (backup.entry.kind == platform::EntryType::directory) return;
    ++counts().files_compared;
    ++counts().extra;
    add(backup.name, DriftKind::extra, "not present in source", std::nullopt, backup.entry.size);
  }

  // The record so far, and the batch of pairs still to be read, started.
  ComparedDir finish() {
    counts().dirs_done = 1;
    ComparedDir compared{std::move(record_), {}};
    if (!queue_.empty()) compared.batch = HashBatch(std::move(queue_));
    return compared;
  }

 private:
  Counts& counts() { return record_.counts; }

  void add(std::string_view name, DriftKind kind, std::string detail, Size source_size, Size backup_size) {
    record_.drifts.push_back(Drift{child_text(at_.text_rel, name), kind, std::move(detail), source_size, backup_size});
  }

  void file_pair(std::string_view name, const Entry& s, const Entry& b) {
    if (s.size != b.size) {
      ++counts().modified;
      add(name, DriftKind::modified, fmt::format("size differs (source {} B, backup {} B)", s.size, b.size), s.size,
          b.size);
      return;
    }
    if (!context_.deep && within_tolerance(s.mtime, b.mtime, context_.tolerance_seconds)) {
      ++counts().files_ok;
      return;
    }
    queue_.push_back(
        HashJob{child_text(at_.text_rel, name), at_.source, at_.backup, std::string(name), s.id, b.id, s.size});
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
  std::vector<HashJob> queue_;
};

}  // namespace

ComparedDir compare_listings(const WalkContext& context, const DirAt& at, const Listing& source,
                             const Listing& backup) {
  DirComparison comparison(context, at);

  // Both listings are in name order: one forward cursor finds each name's
  // namesake on the other side.
  auto b = backup.begin();
  for (const auto& entry : source) {
    while (b != backup.end() && b->name < entry.name) ++b;
    comparison.source_entry(entry, b != backup.end() && b->name == entry.name ? &b->entry : nullptr);
  }
  auto s = source.begin();
  for (const auto& entry : backup) {
    while (s != source.end() && s->name < entry.name) ++s;
    if (s == source.end() || s->name != entry.name) comparison.extra_entry(entry);
  }
  return comparison.finish();
}

DirRecord one_side_record(const WalkContext& context, const DirAt& at, Side side, const Listing& listing) {
  DirComparison comparison(context, at);
  for (const auto& entry : listing) {
    if (side == Side::source) {
      comparison.missing_entry(entry);
    } else {
      comparison.extra_entry(entry);
    }
  }
  // A one-sided listing queues no pair to read.
  return comparison.finish().record;
}

DirRecord finish_compared(ComparedDir compared) {
  for (auto& result : compared.batch.take_results()) add_hash_result(compared.record, std::move(result));
  return std::move(compared.record);
}

}  // namespace kestrun
