// "Verify now": run_job starts a detached thread for one run of a stored job
// and answers its run id at once; the thread reports through events only:
// run-progress at most every 150 ms while directories finish, then exactly
// one run-done or run-error.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/main/command_answer.h"
#include "app/main/invoke.h"
#include "app/main/prepared_run.h"
#include "core/error_chain.h"
#include "core/jobs/job_store.h"
#include "core/records.h"

namespace kestrun::app {

// Looks the job up in the store (ASCII case ignored), reserves a run folder below the
// stored name's runs folder, starts the run thread and answers the run id as
// a JSON string.
CommandAnswer run_job(std::shared_ptr<EventEmitter> emitter, const Expected<JobStore>& store, const std::string& name);

// Event payloads, compact JSON.
// {"counts":{...eight counters sorted by key...},"job":...}
std::string run_progress_payload(std::string_view job, const Counts& counts);
// {"job":...,"summary":<RunSummary>,"report":<display path>,"drift":N}
std::string run_done_payload(std::string_view job, const RunOutcome& outcome);
// {"error":<full text>,"job":...}
std::string run_error_payload(std::string_view job, const ErrorChain& error);

// ---- For tests only: the run thread's parts, and the clock they read. ----

using MonotonicInstant = std::chrono::steady_clock::time_point;

// Reads the monotonic clock.
MonotonicInstant monotonic_now();

// Everything one run thread needs; the thread owns it alone.
struct RunThreadContext {
  std::shared_ptr<EventEmitter> emitter;
  PreparedRun run;  // the stored job (its name is used in every event) and its run folder
  // The monotonic clock the progress throttle reads (replaced only by tests).
  MonotonicInstant (*clock)() = &monotonic_now;
};

// The run thread's body: reads the clock into the last-event instant, runs
// the verification, then sends run-done or run-error.
void run_job_worker(RunThreadContext context);

// The progress callback's work: when at least 150 whole milliseconds have
// passed since last_event, stores a fresh clock reading in it and sends
// run-progress with the counts; otherwise does nothing.
void report_progress(const RunThreadContext& context, MonotonicInstant& last_event, const Counts& counts);

}  // namespace kestrun::app
