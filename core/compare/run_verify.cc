#include "core/compare/run_verify.h"

#include <vector>

#include <fmt/format.h>

#include "core/compare/checkpoint_reader.h"
#include "core/compare/display_path.h"
#include "core/compare/drift_csv.h"
#include "core/compare/html_report.h"
#include "core/compare/tree_walk.h"
#include "core/records_json.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace kestrun {
namespace {

constexpr std::uint64_t kMtimeToleranceSeconds = 2;

Expected<std::string> canonical_root(const std::string& path, std::string_view side) {
  auto canonical = platform::canonical_path(path);
  if (!canonical) {
    return ErrorChain::from_os(canonical.error()).with_context(fmt::format("{} not accessible: {}", side, path));
  }
  return std::move(canonical).value();
}

// One output file: its final path and its whole content.
struct OutputFile {
  const std::string& path;
  std::string content;
};

// Stages every file whole on disk, then names them in reverse order: the
// first file (summary.json) appears last, and each name is durable before
// the next is given, so a run folder with a summary also holds a whole
// drift list and report, after a power cut too. Staged content that has no
// name yet is discarded on failure and, where the file system has unnamed
// files, leaves nothing behind when the run is killed.
Expected<void> write_outputs(const std::vector<OutputFile>& files) {
  std::vector<platform::StagedFile> staged;
  staged.reserve(files.size());
  for (const auto& file : files) {
    auto one = platform::StagedFile::write(file.path, file.content);
    if (!one) return ErrorChain::from_os(one.error());
    staged.push_back(std::move(one).value());
  }
  for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
    if (auto published = it->publish(); !published) return ErrorChain::from_os(published.error());
  }
  return {};
}

// A run that ends before it wrote anything takes its reserved folder away
// again; rmdir leaves a folder that holds anything.
ErrorChain without_empty_folder(const std::string& run_folder, ErrorChain error) {
  (void)platform::remove_empty_directory(run_folder);
  return error;
}

}  // namespace

Expected<RunOutcome> run_verify(const std::string& source, const std::string& backup, bool deep,
                                const std::string& run_folder, const std::string& run_id,
                                const ProgressCallback& progress) {
  auto source_root = canonical_root(source, "source");
  if (!source_root) return without_empty_folder(run_folder, std::move(source_root).error());
  auto backup_root = canonical_root(backup, "backup");
  if (!backup_root) return without_empty_folder(run_folder, std::move(backup_root).error());
  // realpath gives one spelling per folder, so text equality is path equality.
  if (*source_root == *backup_root) {
    return without_empty_folder(run_folder, ErrorChain("source and backup are the same directory"));
  }

  if (auto made = platform::create_directories(run_folder); !made) return ErrorChain::from_os(made.error());

  RunState state;
  const std::string checkpoint_path = platform::path_join(run_folder, "checkpoint.jsonl");
  // Every caller passes a fresh folder (reserved by new_run_id), so there is
  // normally nothing to read back; reading back a checkpoint already in the
  // folder is part of what run_verify promises all the same. Any failure to
  // stat counts as "no checkpoint to read back".
  if (platform::file_status(checkpoint_path, true)) {
    if (auto read = read_back_checkpoint(checkpoint_path, state); !read) return std::move(read).error();
  }
  auto checkpoint = platform::AppendableFile::open(checkpoint_path);
  if (!checkpoint) {
    return without_empty_folder(
        run_folder, ErrorChain::from_os(checkpoint.error())
                        .with_context(fmt::format("open checkpoint for append {}", display_path(checkpoint_path))));
  }
  state.checkpoint = std::move(checkpoint).value();
  const bool resumed = !state.done.empty();
  const std::uint64_t started_unix = platform::unix_seconds_now();

  WalkContext context;
  context.tolerance_seconds = kMtimeToleranceSeconds;
  context.deep = deep;
  context.source_root = *source_root;
  context.backup_root = *backup_root;
  ProgressSink sink{Counts{}, progress};
  if (auto walked = compare_dir(context, state, sink); !walked) return std::move(walked).error();

  RunOutcome outcome;
  RunSummary& summary = outcome.summary;
  summary.run_id = run_id;
  summary.source = display_path(*source_root);
  summary.backup = display_path(*backup_root);
  summary.deep = deep;
  summary.started_unix = started_unix;
  summary.finished_unix = platform::unix_seconds_now();
  summary.resumed = resumed;
  summary.counts = state.totals;

  // The folder may have been removed during the walk.
  if (auto made = platform::create_directories(run_folder); !made) return ErrorChain::from_os(made.error());

  outcome.summary_path = platform::path_join(run_folder, "summary.json");
  outcome.csv_path = platform::path_join(run_folder, "drift.csv");
  outcome.report_path = platform::path_join(run_folder, "report.html");
  std::vector<OutputFile> files;
  files.push_back({outcome.summary_path, summary_json_pretty(summary)});
  files.push_back({outcome.csv_path, build_drift_csv(state.drifts)});
  files.push_back({outcome.report_path, build_report_html(summary, state.drifts)});
  if (auto written = write_outputs(files); !written) return std::move(written).error();
  outcome.drift = summary.counts.drift_total();
  return outcome;
}

}  // namespace kestrun
