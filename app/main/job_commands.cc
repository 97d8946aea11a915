#include "app/main/job_commands.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/jobs/data_dir.h"
#include "core/jobs/job_name.h"
#include "core/jobs/job_store.h"
#include "core/records_json.h"
#include "core/text/utf8.h"
#include "platform/fs.h"

namespace kestrun::app {
namespace {

// A folder, or a link to one; the path is taken as given (relative to the
// current folder when relative). Only its attributes are queried.
bool is_folder(const std::string& path) {
  const auto status = platform::file_status(path, /*follow_links=*/true);
  return status.ok() && status->kind == platform::EntryKind::directory;
}

// Both paths reach one folder, under any spelling or through a link. Every
// run of such a job would be refused, so it is not stored. Paths that cannot
// be resolved are left for the run to report.
bool same_folder(const std::string& a, const std::string& b) {
  const auto first = platform::canonical_path(a);
  const auto second = platform::canonical_path(b);
  return first.ok() && second.ok() && *first == *second;
}

}  // namespace

CommandAnswer list_jobs(const Expected<JobStore>& store) {
  if (!store) return refuse(store.error());
  auto jobs = store->load();
  if (!jobs) return refuse(jobs.error());
  std::string json = "[";
  for (std::size_t i = 0; i < jobs->size(); ++i) {
    if (i > 0) json += ',';
    write_job_json(json, (*jobs)[i]);
  }
  json += ']';
  return json;
}

CommandAnswer add_job(const Expected<JobStore>& store, const std::string& name, const std::string& source,
                      const std::string& backup, bool deep) {
  const std::string trimmed(text::trim_unicode_whitespace(name));
  if (trimmed.empty()) return refuse("give the job a name");
  // A name that cannot be the job's runs folder is refused before it is
  // stored, with the same text a run would meet later. A data folder that
  // cannot be determined is reported after the folder checks.
  if (store) {
    if (auto runs = runs_dir(store->data_folder, trimmed); !runs) return refuse(runs.error());
  }
  if (!is_folder(source)) return refuse(fmt::format("source is not a folder: {}", source));
  if (!is_folder(backup)) return refuse(fmt::format("backup is not a folder: {}", backup));
  if (same_folder(source, backup)) return refuse(fmt::format("backup is the same folder as the source: {}", backup));
  if (!store) return refuse(store.error());
  if (auto added = store->add(Job{trimmed, source, backup, deep}); !added) {
    return refuse(added.error());
  }
  return std::string("null");
}

void retain_jobs_not_named(std::vector<Job>& jobs, std::string_view stored_name) {
  std::erase_if(jobs, [stored_name](const Job& job) { return job.name == stored_name; });
}

CommandAnswer remove_job(const Expected<JobStore>& store, const std::string& name) {
  if (!store) return refuse(store.error());
  auto jobs = store->load();
  if (!jobs) return refuse(jobs.error());
  const auto found = find_job(*jobs, name);
  if (!found) return refuse(found.error());
  const std::string stored_name = (*found)->name;
  retain_jobs_not_named(*jobs, stored_name);
  if (auto saved = store->save(*jobs); !saved) return refuse(saved.error());
  return std::string("null");
}

}  // namespace kestrun::app
