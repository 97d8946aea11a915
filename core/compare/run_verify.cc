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

// Writes every file, in the order given, to a temporary name, and renames
// them into place in reverse order only when all are whole: the first file
// (summary.json) appears last, so a run folder with a summary also holds a
// whole drift list and report. On failure the temporaries are removed again.
Expected<void> write_outputs(std::vector<OutputFile> files) {
  std::vector<std::string> temporaries;
  const auto fail = [&temporaries](const platform::OsError& error) -> Expected<void> {
    for (const auto& temp : temporaries) (void)platform::remove_file(temp);
    return ErrorChain::from_os(error);
  };
  for (const auto& file : files) {
    auto temp = platform::write_temporary_beside(file.path, file.content);
    if (!temp) return fail(temp.error());
    temporaries.push_back(std::move(temp).value());
  }
  while (!temporaries.empty()) {
    const std::size_t last = temporaries.size() - 1;
    if (auto renamed = platform::rename_file(temporaries[last], files[last].path); !renamed) {
      return fail(renamed.error());
    }
    temporaries.pop_back();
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
  // Any failure to stat counts as "no checkpoint to read back".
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
  context.state = &state;
  ProgressSink sink{Counts{}, progress};
  if (auto walked = compare_dir(context, "", sink); !walked) return std::move(walked).error();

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
  if (auto written = write_outputs(std::move(files)); !written) return std::move(written).error();
  outcome.drift = summary.counts.drift_total();
  return outcome;
}

}  // namespace kestrun
