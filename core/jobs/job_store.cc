#include "core/jobs/job_store.h"

#include <fmt/format.h>

#include "core/jobs/data_dir.h"
#include "core/jobs/job_name.h"
#include "core/records_json.h"
#include "core/text/utf8.h"
#include "platform/fs.h"

namespace kestrun {

Expected<JobStore> JobStore::locate() {
  auto folder = data_dir();
  if (!folder) return std::move(folder).error();
  return JobStore{std::move(folder).value()};
}

Expected<std::vector<Job>> JobStore::load() const {
  const std::string path = jobs_path(data_folder);
  // Any failure to see the file means there is no job list yet.
  if (!platform::file_status(path, /*follow_links=*/true)) return std::vector<Job>{};
  auto bytes = platform::read_file(path);
  if (!bytes) return ErrorChain::from_os(bytes.error());
  if (!text::is_valid_utf8(*bytes)) return ErrorChain("stream did not contain valid UTF-8");
  auto jobs = read_job_list_json(*bytes);
  if (!jobs) return std::move(jobs).error().with_context(fmt::format("parse {}", text::to_utf8_lossy(path)));
  return std::move(jobs).value();
}

Expected<void> JobStore::save(const std::vector<Job>& jobs) const {
  if (auto made = platform::create_directories(data_folder); !made) return ErrorChain::from_os(made.error());
  // Written beside the old list and renamed over it: a crash or a full disk
  // leaves the previous jobs.json whole.
  const auto written = platform::replace_file_atomically(jobs_path(data_folder), job_list_json_pretty(jobs));
  if (!written) return ErrorChain::from_os(written.error());
  return {};
}

Expected<void> JobStore::add(Job job) const {
  auto jobs = load();
  if (!jobs) return std::move(jobs).error();
  for (const auto& stored : *jobs) {
    if (job_names_equal(stored.name, job.name)) {
      return ErrorChain(fmt::format("a job named \"{}\" already exists", job.name));
    }
  }
  jobs->push_back(std::move(job));
  return save(*jobs);
}

Expected<Job> JobStore::find(const std::string& name) const {
  auto jobs = load();
  if (!jobs) return std::move(jobs).error();
  const auto found = find_job(*jobs, name);
  if (!found) return found.error();
  return **found;
}

}  // namespace kestrun
