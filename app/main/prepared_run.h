// The steps every run of a stored job starts with, for the nightly run and
// "Verify now" alike: find the job (ASCII case ignored), work out its runs
// folder from the stored name, and reserve a fresh run folder there.
#pragma once

#include <string>

#include "core/error_chain.h"
#include "core/jobs/job_store.h"
#include "core/records.h"

namespace kestrun::app {

struct PreparedRun {
  Job job;                 // as stored, whatever case was asked for
  std::string run_id;      // "run-{}" (or "run-{}-{}"), the reserved folder's name
  std::string run_folder;  // the reserved, empty run folder
};

// Fails with the store's, the lookup's, the runs folder's or the
// reservation's error; on success the run folder exists and is empty.
Expected<PreparedRun> prepare_run(const Expected<JobStore>& store, const std::string& name);

}  // namespace kestrun::app
