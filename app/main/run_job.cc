#include "app/main/run_job.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/compare/display_path.h"
#include "core/compare/run_verify.h"
#include "core/jobs/job_store.h"
#include "core/records_json.h"
#include "platform/fs.h"
#include "platform/os_error.h"

namespace kestrun::app {
namespace {

constexpr std::chrono::milliseconds kProgressInterval{150};

// Compact JSON of a generic object (keys come out sorted). Text that is not
// valid UTF-8 becomes U+FFFD instead of failing the dump.
std::string dump_compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void send(const RunThreadContext& context, std::string_view event, std::string payload) {
  // A failed send is ignored: the run goes on, or the thread ends as usual.
  if (!context.emitter) return;
  try {
    context.emitter->emit(event, std::move(payload));
  } catch (...) {
  }
}

// run_verify, with anything it throws turned into the run's error: an
// exception leaving a detached thread would end the whole process.
Expected<RunOutcome> verify(const RunThreadContext& context, const ProgressCallback& progress) {
  try {
    return run_verify(context.run.job.source, context.run.job.backup, context.run.job.deep, context.run.run_folder,
                      context.run.run_id, progress);
  } catch (const std::exception& error) {
    return ErrorChain(fmt::format("the run stopped unexpectedly: {}", error.what()));
  } catch (...) {
    return ErrorChain("the run stopped unexpectedly");
  }
}

}  // namespace

MonotonicInstant monotonic_now() { return std::chrono::steady_clock::now(); }

std::string run_progress_payload(std::string_view job, const Counts& counts) {
  nlohmann::json members = nlohmann::json::object();
  for (const CountsMember& m : kCountsMembers) members[std::string(m.name)] = counts.*m.value;
  const nlohmann::json payload = {{"job", std::string(job)}, {"counts", std::move(members)}};
  return dump_compact(payload);
}

std::string run_done_payload(std::string_view job, const RunOutcome& outcome) {
  std::string json = "{\"job\":";
  write_json_string(json, job);
  json += ",\"summary\":";
  write_run_summary_json(json, outcome.summary);
  json += ",\"report\":";
  write_json_string(json, display_path(outcome.report_path));
  json += ",\"drift\":";
  json += std::to_string(outcome.drift);
  json += '}';
  return json;
}

std::string run_error_payload(std::string_view job, const ErrorChain& error) {
  const nlohmann::json payload = {{"job", std::string(job)}, {"error", error.full_text()}};
  return dump_compact(payload);
}

void report_progress(const RunThreadContext& context, MonotonicInstant& last_event, const Counts& counts) {
  const MonotonicInstant now = context.clock();
  const auto elapsed = now > last_event ? now - last_event : MonotonicInstant::duration::zero();
  // Whole milliseconds, the remainder dropped: 149.9 ms is still too soon.
  if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed) < kProgressInterval) return;
  last_event = context.clock();
  send(context, "run-progress", run_progress_payload(context.run.job.name, counts));
}

void run_job_worker(RunThreadContext context) {
  // The first progress interval counts from the start of the thread.
  MonotonicInstant last_event = context.clock();
  const ProgressCallback progress = [&context, &last_event](const DirRecord&, const Counts& counts) {
    report_progress(context, last_event, counts);
  };
  auto outcome = verify(context, progress);
  if (outcome) {
    send(context, "run-done", run_done_payload(context.run.job.name, *outcome));
  } else {
    send(context, "run-error", run_error_payload(context.run.job.name, outcome.error()));
  }
}

CommandAnswer run_job(std::shared_ptr<EventEmitter> emitter, const Expected<JobStore>& store, const std::string& name) {
  auto run = prepare_run(store, name);
  if (!run) return refuse(run.error());

  RunThreadContext context;
  context.emitter = std::move(emitter);
  context.run = *run;
  try {
    std::thread(run_job_worker, std::move(context)).detach();
  } catch (const std::system_error& error) {
    // No run will use the reserved folder: take it away again while empty.
    (void)platform::remove_empty_directory(run->run_folder);
    return refuse(platform::OsError::from_errno(error.code().value()));
  }
  return answer_string(run->run_id);
}

}  // namespace kestrun::app
