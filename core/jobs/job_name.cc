#include "core/jobs/job_name.h"

#include <fmt/format.h>

#include "core/text/ascii.h"

namespace kestrun {

bool job_names_equal(std::string_view a, std::string_view b) { return text::ascii_equal_ignoring_case(a, b); }

Expected<const Job*> pick_job(const std::vector<Job>& jobs, std::string_view name) {
  const Job* equal = nullptr;
  bool several = false;
  for (const Job& job : jobs) {
    if (job.name == name) return &job;
    if (!job_names_equal(job.name, name)) continue;
    if (equal == nullptr) {
      equal = &job;
    } else {
      several = true;
    }
  }
  if (several) return ErrorChain(fmt::format("more than one job is named \"{}\" ignoring letter case", name));
  return equal;
}

Expected<const Job*> find_job(const std::vector<Job>& jobs, std::string_view name) {
  auto picked = pick_job(jobs, name);
  if (picked && *picked == nullptr) return ErrorChain(fmt::format("no job named \"{}\"", name));
  return picked;
}

}  // namespace kestrun
