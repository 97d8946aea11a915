// The job list in jobs.json of one data folder. Every call reads the file
// afresh; every change writes the whole list back, atomically (temporary
// file, flush, rename).
#pragma once

#include <string>
#include <vector>

#include "core/error_chain.h"
#include "core/records.h"

namespace kestrun {

struct JobStore {
  std::string data_folder;  // holds jobs.json and the runs folders

  // The store in this user's data folder (see data_dir()).
  static Expected<JobStore> locate();

  // Absent or unreachable jobs.json reads as the empty list.
  Expected<std::vector<Job>> load() const;
  // Creates the data folder when it is missing.
  Expected<void> save(const std::vector<Job>& jobs) const;
  // Fails with "a job named \"{}\" already exists" (the new name).
  Expected<void> add(Job job) const;
  // The stored job the name picks, or find_job's error (job_name.h).
  Expected<Job> find(const std::string& name) const;
};

}  // namespace kestrun
