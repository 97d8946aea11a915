#include "app/main/job_history.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/data_dir.h"
#include "core/jobs/job_name.h"
#include "core/records_json.h"
#include "core/text/utf8.h"
#include "platform/fs.h"

namespace kestrun::app {
namespace {

// The summary.json of one entry of the runs folder, or nothing when the
// entry has none that reads as a RunSummary (a run still going, a run that
// failed early, a damaged or oversized file, a plain file in the runs folder).
std::optional<RunSummary> read_run_summary(const std::string& runs_folder, const std::string& entry) {
  const auto path = platform::path_join(platform::path_join(runs_folder, entry), "summary.json");
  const auto status = platform::file_status(path, /*follow_links=*/true);
  if (!status || status->size > kMaxSummaryBytes) return std::nullopt;
  const auto text = platform::read_file(path);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  auto summary = read_summary_json(*text);
  if (!summary) return std::nullopt;
  return std::move(summary).value();
}

}  // namespace

CommandAnswer job_history(const Expected<JobStore>& store, const std::string& name) {
  if (!store) return refuse(store.error());
  const auto jobs = store->load();
  if (!jobs) return refuse(jobs.error());
  const auto picked = pick_job(*jobs, name);
  if (!picked) return refuse(picked.error());
  const auto runs = runs_dir(store->data_folder, *picked != nullptr ? (*picked)->name : name);
  if (!runs) return refuse(runs.error());
  // No runs folder yet: the job has never run.
  if (!platform::file_status(*runs, /*follow_links=*/true)) return std::string("[]");
  const auto entries = platform::list_names(*runs);
  if (!entries) return refuse(entries.error());

  std::vector<RunSummary> summaries;
  for (const auto& entry : *entries) {
    if (auto summary = read_run_summary(*runs, entry)) summaries.push_back(std::move(*summary));
  }
  // Newest first; runs started in the same second keep the listing's order.
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const RunSummary& a, const RunSummary& b) { return a.started_unix > b.started_unix; });

  std::string out = "[";
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    if (i != 0) out += ',';
    write_run_summary_json(out, summaries[i]);
  }
  out += ']';
  return out;
}

}  // namespace kestrun::app
