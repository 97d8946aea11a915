#include "app/main/app_main.h"
#include "core/src/compare/run_id.h"
#include "core/src/compare/run_verify.h"
#include "core/src/jobs/data_dir.h"
#include "core/src/jobs/job_store.h"
#include "platform/fs.h"

namespace kestrun::app {

namespace {

int run_headless_job(const std::string& name) {
  const auto store = JobStore::locate();
  if (!store) return 2;
  const auto job = store->find(name);
  if (!job) return 2;
  const auto runs = runs_dir(store->data_folder, job->name);  // the stored name, whatever case was asked for
  if (!runs) return 2;
  const auto run_id = new_run_id(*runs);
  if (!run_id) return 2;
  const auto outcome = run_verify(job->source, job->backup, job->deep, platform::path_join(*runs, *run_id), *run_id,
                                  [](const DirRecord&, const Counts&) {});
  if (!outcome) return 2;
  return outcome->drift != 0 ? 1 : 0;
}

}  // namespace

// Every error ends as status 2 without a word: a scheduled run has nobody
// to show it to, and its run folder holds whatever the run got to write.
// Anything thrown is such an error too, never a crash or a false verdict.
int run_headless(const std::string& name) {
  try {
    return run_headless_job(name);
  } catch (...) {
    return 2;
  }
}

}  // namespace kestrun::app
