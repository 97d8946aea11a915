/*
 * Tests the run-job feature at three levels: the JSON payloads of the run-progress, run-done and
 * run-error events, the throttle that decides when a progress event is due, and the worker and
 * command that run a stored job on its own thread. Each clock is a plain function reading a global
 * atomic, so a test fixes the instant every reading gives. The worker reads its clock through the
 * context's clock pointer. Tests that start a run through invoke wait for the final events, then
 * wait for the emitter to be released, before checking run folders and history.
 */
#include "app/main/run_job.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/main/testing/invoke_test_support.h"
#include "core/records_json.h"
#include "platform/fs.h"

namespace kestrun::app {
namespace {

using invoke_testing::DataHomeTest;
using invoke_testing::Event;
using invoke_testing::invoke;
using invoke_testing::RecordingEmitter;
using kestrun::test_support::make_dir;
using kestrun::test_support::write_file;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// --- payloads ---------------------------------------------------------------

TEST(RunPayloadTest, ProgressHasKeysSortedAtBothLevels) {
  // Each count gets a distinct value, so the expected text shows which field went to which key.
  // The keys come out alphabetically, so bytes_hashed (7) leads and unreadable (6) ends the inner
  // object.
  const Counts counts{1, 2, 3, 4, 5, 6, 7, 8};
  // The quote inside the job name must come back escaped inside the JSON string.
  EXPECT_EQ(run_progress_payload("Ph\"otos", counts),
            R"({"counts":{"bytes_hashed":7,"dirs_done":8,"extra":4,"files_compared":1,"files_ok":2,)"
            R"("missing":3,"modified":5,"unreadable":6},"job":"Ph\"otos"})");
  // The largest 64-bit unsigned value must print as all twenty of its digits.
  const Counts huge{18446744073709551615ULL, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_NE(run_progress_payload("j", huge).find("\"files_compared\":18446744073709551615"), std::string::npos);
}

// Unlike the progress payload, done keeps declared order: job, summary, report, drift, and inside
// summary the RunSummary fields in order with counts last.
TEST(RunPayloadTest, DoneKeepsDeclaredOrderAndShowsTheReportsDisplayPath) {
  RunOutcome outcome;
  // Positional fields: run_id, source, backup, deep, started_unix, finished_unix (nullopt, shown
  // as null), resumed, counts.
  outcome.summary = RunSummary{"run-5", "/s", "/b", true, 10, std::nullopt, false, Counts{1, 2, 3, 4, 5, 6, 7, 8}};
  outcome.report_path = "\\\\?\\C:\\runs\\report.html";
  outcome.drift = 18;
  EXPECT_EQ(run_done_payload("photos", outcome),
            R"({"job":"photos","summary":{"run_id":"run-5","source":"/s","backup":"/b","deep":true,)"
            R"("started_unix":10,"finished_unix":null,"resumed":false,"counts":{"files_compared":1,"files_ok":2,)"
            R"("missing":3,"extra":4,"modified":5,"unreadable":6,"bytes_hashed":7,"dirs_done":8}},)"
            R"("report":"C:\\runs\\report.html","drift":18})");
}

TEST(RunPayloadTest, ErrorCarriesTheFullTextWithKeysSorted) {
  const ErrorChain error = ErrorChain("No such file or directory (os error 2)")
                               .with_context("inner")
                               .with_context("source not accessible: /gone");
  // The raw strings use an x delimiter because the text holds a closing parenthesis followed by a
  // quote.
  EXPECT_EQ(run_error_payload("photos", error),
            R"x({"error":"source not accessible: /gone: inner: No such file or directory (os error 2)",)x"
            R"x("job":"photos"})x");
  // Bytes that are not UTF-8 become U+FFFD instead of failing the payload.
  EXPECT_EQ(run_error_payload("j", ErrorChain("bad \xff name")), "{\"error\":\"bad \xEF\xBF\xBD name\",\"job\":\"j\"}");
}

// --- the progress throttle ----------------------------------------------------

// A clock the test sets: every reading gives the instant set last, however
// often it is read.
std::atomic<std::int64_t> g_now_ns{0};
// Converts the global nanosecond count to an instant; tests pass this function's address as the
// context's clock.
MonotonicInstant set_clock() { return MonotonicInstant(nanoseconds(g_now_ns.load())); }

// A step expects an event only when at least 150 whole milliseconds have passed since last_event,
// and each send moves last_event to that step's instant. For example, from 0 the sends land at 200
// and then 350, because 300 is only 100 ms after 200.
TEST(ReportProgressTest, SendsAtMostOneEventPer150WholeMillisecondsWithTheCountsOfThatMoment) {
  // One millisecond in nanoseconds, the unit of g_now_ns.
  constexpr std::int64_t ms = 1'000'000;
  struct Step {
    std::int64_t now;
    bool sent;
  };
  struct Scenario {
    const char* what;
    std::int64_t last_event;
    std::vector<Step> steps;
  };
  // In the second scenario 150 ms minus 1 ns truncates to 149 whole ms, so nothing goes until
  // exactly 150 ms. The last scenario starts at 500 ms, so a reading of 100 ms counts as zero
  // elapsed and the first send is at 650 ms.
  const Scenario scenarios[] = {
      {"directories 100 ms apart", 0, {{100 * ms, false}, {200 * ms, true}, {300 * ms, false}, {350 * ms, true}}},
      {"149.999999 ms is 149 whole ms",
       0,
       {{150 * ms - 1, false}, {150 * ms, true}, {300 * ms - 1, false}, {300 * ms, true}}},
      {"many directories at one instant", 0, {{150 * ms, true}, {150 * ms, false}, {150 * ms, false}}},
      {"a clock that goes back counts as no time", 500 * ms, {{100 * ms, false}, {649 * ms, false}, {650 * ms, true}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    // A fresh emitter per scenario, so events().size() counts only this scenario's sends.
    auto emitter = std::make_shared<RecordingEmitter>();
    RunThreadContext context;
    context.emitter = emitter;
    context.run.job.name = "photos";
    context.clock = &set_clock;
    // Passed by reference to report_progress, which advances it on each send.
    MonotonicInstant last_event(nanoseconds(s.last_event));
    std::size_t sent = 0;
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      g_now_ns = s.steps[i].now;
      Counts counts;
      // A distinct dirs_done per step lets the payload check tell this step's counts from an
      // earlier step's.
      counts.dirs_done = i + 1;
      report_progress(context, last_event, counts);
      const auto events = emitter->events();
      if (s.steps[i].sent) ++sent;
      // ASSERT ends the test at the first wrong count, since later steps depend on last_event
      // having moved correctly.
      ASSERT_EQ(events.size(), sent) << "step " << i;
      if (s.steps[i].sent) {
        EXPECT_EQ(events.back().name, "run-progress");
        // The payload must carry the counts passed on this call, not those of an earlier step.
        EXPECT_EQ(events.back().payload, run_progress_payload("photos", counts));
      }
    }
  }
}

// --- the run thread -----------------------------------------------------------

// Moves a whole second forward at every reading: every directory's progress is due.
std::atomic<std::int64_t> g_leaping_s{0};
// fetch_add returns the old value, so readings give 0 s, 1 s, 2 s and so on, each far more than
// 150 ms after the last.
MonotonicInstant leaping_clock() { return MonotonicInstant(std::chrono::seconds(g_leaping_s.fetch_add(1))); }

// Keeps the events with the given name, in the order they were sent.
std::vector<Event> named(const std::vector<Event>& events, std::string_view name) {
  std::vector<Event> out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out), [&](const Event& e) { return e.name == name; });
  return out;
}

// Reads counts.dirs_done from each progress payload, in event order.
std::vector<std::uint64_t> dirs_done_of(const std::vector<Event>& progress) {
  std::vector<std::uint64_t> dirs_done;
  for (const auto& e : progress) {
    dirs_done.push_back(json::parse(e.payload)["counts"]["dirs_done"].get<std::uint64_t>());
  }
  return dirs_done;
}

// Each test starts with src and bak holding the same file in five subfolders, so a run finds no
// drift until a test removes one.
class RunJobTest : public DataHomeTest {
 protected:
  void SetUp() override {
    for (const char* side : {"src", "bak"}) {
      for (const char* dir : {"a", "b", "c", "d", "e"}) write_file(tmp_ / file_in(side, dir), "same");
    }
  }
  // Relative path of the one file in a subfolder, e.g. file_in("bak", "c") is "bak/c/f.txt".
  static std::string file_in(const char* side, const char* dir) { return std::string(side) + "/" + dir + "/f.txt"; }

  // Adds the job through the add_job command with deep set, and asserts the command answers null.
  void store_job(const std::string& name) {
    ASSERT_EQ(invoke("add_job", {{"name", name}, {"source", tmp_ / "src"}, {"backup", tmp_ / "bak"}, {"deep", true}})
                  .resolved(),
              "null");
  }

  // Runs the worker on this thread over src and bak (six directories: the
  // root and five below it) into the run folder tmp_/folder.
  std::vector<Event> run_worker(const char* folder, const std::shared_ptr<RecordingEmitter>& emitter,
                                MonotonicInstant (*clock)()) {
    // The context is moved into the worker. The emitter is shared, so the test can still read the
    // events after the worker has finished.
    RunThreadContext context;
    context.emitter = emitter;
    context.run.job.name = "photos";
    context.run.job.source = tmp_ / "src";
    context.run.job.backup = tmp_ / "bak";
    context.run.run_folder = tmp_ / folder;
    context.run.run_id = "run-1";
    context.clock = clock;
    run_job_worker(std::move(context));
    return emitter->events();
  }

  // Waits until the run threads have let go of the emitter (their contexts are freed).
  static void wait_until_released(const std::shared_ptr<RecordingEmitter>& emitter) {
    // Polls every 10 ms for at most 6000 tries (about a minute), until this test holds the only
    // reference.
    for (int i = 0; i < 6000 && emitter.use_count() > 1; ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(emitter.use_count(), 1);
  }

  // The run_job answer is a JSON string holding the run id.
  static std::string run_id_of(const std::string& answer) { return json::parse(answer).get<std::string>(); }
};

TEST_F(RunJobTest, WorkerSendsProgressWhenDueAndAlwaysEndsWithTheFinalCounts) {
  // Every directory due: one progress event per finished directory, in order.
  auto emitter = std::make_shared<RecordingEmitter>();
  auto events = run_worker("run-a", emitter, &leaping_clock);
  // The leaping clock makes every directory due, so six directories give dirs_done 1 through 6.
  EXPECT_EQ(dirs_done_of(named(events, "run-progress")), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(events.back().name, "run-done");
  EXPECT_EQ(emitter.use_count(), 1) << "the context is freed when the worker ends";

  // A clock that stands still: no progress is ever due, yet the last state
  // reaches the page with the final event.
  g_now_ns = 0;
  // set_clock stays at 0, so 150 ms never pass and no run-progress is sent.
  events = run_worker("run-b", std::make_shared<RecordingEmitter>(), &set_clock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "run-done");
  const json counts = json::parse(events[0].payload)["summary"]["counts"];
  EXPECT_EQ(counts["dirs_done"], 6);
  // One file in each of the five subfolders; the root holds none.
  EXPECT_EQ(counts["files_compared"], 5);
  // Both sides match, so drift is 0.
  EXPECT_EQ(json::parse(events[0].payload)["drift"], 0);
}

// Records every event, then throws from each run-progress send.
class ThrowingProgressEmitter : public RecordingEmitter {
 public:
  // Records before throwing, so the throwing sends are still counted.
  void emit(std::string_view event, std::string payload_json) override {
    RecordingEmitter::emit(event, std::move(payload_json));
    if (event == "run-progress") throw std::runtime_error("window gone");
  }
};

// Like set_clock, but throws once the run has begun (its run folder exists).
std::string g_breaks_once;
MonotonicInstant clock_that_breaks_in_the_run() {
  // The check runs at every reading, so any clock read made after the run folder appears throws,
  // wherever in the walk it falls.
  if (std::filesystem::exists(g_breaks_once)) throw std::runtime_error("clock broke");
  return set_clock();
}

TEST_F(RunJobTest, NothingThrownOnTheRunThreadEscapesIt) {
  // A send that throws is ignored like any failed send: the walk goes on.
  auto events = run_worker("run-a", std::make_shared<ThrowingProgressEmitter>(), &leaping_clock);
  // Six sends, each throwing, yet all six are recorded and run-done still follows.
  EXPECT_EQ(named(events, "run-progress").size(), 6u);
  EXPECT_EQ(events.back().name, "run-done");

  // Something thrown inside the run ends it with run-error, the only final event.
  g_breaks_once = tmp_ / "run-b";
  // Nothing else may precede the error: no progress and no run-done.
  events = run_worker("run-b", std::make_shared<RecordingEmitter>(), &clock_that_breaks_in_the_run);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "run-error");
  // The thrown message appears after a fixed prefix.
  EXPECT_EQ(events[0].payload, run_error_payload("photos", ErrorChain("the run stopped unexpectedly: clock broke")));
}

// run_job answers the id before the run ends; the events arrive later from the run thread.
TEST_F(RunJobTest, RunsTheStoredJobAndAnswersItsRunIdAtOnce) {
  store_job("photos");
  // Removing the backup copy of c leaves one missing file, which the done payload reports as drift
  // 1.
  std::remove((tmp_ / "bak/c/f.txt").c_str());  // one drift
  auto emitter = std::make_shared<RecordingEmitter>();
  // PHOTOS finds the job stored as photos ignoring case; the events carry the stored name.
  const auto call = invoke("run_job", {{"name", "PHOTOS"}}, emitter);
  const std::string run_id = run_id_of(call.resolved());
  EXPECT_EQ(run_id.rfind("run-", 0), 0u);
  // The events come from the run thread, so the test waits for the final one before reading them.
  ASSERT_TRUE(emitter->wait_for_final_events(1));
  // Makes sure the run thread has dropped its context before the test goes on and ends.
  wait_until_released(emitter);

  const auto events = emitter->events();
  ASSERT_EQ(named(events, "run-done").size(), 1u);
  EXPECT_EQ(named(events, "run-error").size(), 0u);
  EXPECT_EQ(events.back().name, "run-done");
  for (const auto& e : events) EXPECT_EQ(json::parse(e.payload)["job"], "photos") << e.name;

  // The run folder is the job's runs folder plus the run id.
  const std::string folder = runs_dir("photos") + "/" + run_id;
  auto summary = read_summary_json(kestrun::test_support::read_file(folder + "/summary.json"));
  ASSERT_TRUE(summary.ok());
  // The expected done payload is rebuilt from the summary written to disk, so the event and the
  // file must agree byte for byte.
  std::string expected = "{\"job\":\"photos\",\"summary\":";
  write_run_summary_json(expected, *summary);
  expected += ",\"report\":";
  write_json_string(expected, folder + "/report.html");
  expected += ",\"drift\":1}";
  EXPECT_EQ(events.back().payload, expected);

  // The history lists the finished run with the summary the event carried.
  std::string history = "[";
  write_run_summary_json(history, *summary);
  // The history answer is a JSON array holding that one summary.
  EXPECT_EQ(invoke("job_history", {{"name", "photos"}}).resolved(), history + "]");
}

TEST_F(RunJobTest, ARunThatFailsSendsRunErrorAndLeavesNoRunFolder) {
  store_job("photos");
  // With src deleted, the run fails at its start with the source-not-accessible context.
  std::filesystem::remove_all(tmp_ / "src");
  auto emitter = std::make_shared<RecordingEmitter>();
  const std::string run_id = run_id_of(invoke("run_job", {{"name", "photos"}}, emitter).resolved());
  ASSERT_TRUE(emitter->wait_for_final_events(1));
  wait_until_released(emitter);

  const auto events = emitter->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "run-error");
  const json payload = json::parse(events[0].payload);
  EXPECT_EQ(payload["job"], "photos");
  const std::string prefix = "source not accessible: " + (tmp_ / "src") + ": ";
  // The error begins with the source context and has operating-system text after it, whose wording
  // the test leaves open.
  EXPECT_EQ(payload["error"].get<std::string>().rfind(prefix, 0), 0u) << payload["error"];
  EXPECT_GT(payload["error"].get<std::string>().size(), prefix.size());
  // The keys are sorted, so error comes before job.
  EXPECT_EQ(events[0].payload.rfind("{\"error\":", 0), 0u);

  auto names = platform::list_names(runs_dir("photos"));
  ASSERT_TRUE(names.ok());
  // The failed run leaves no folder behind, so the runs folder is empty.
  EXPECT_TRUE(names->empty()) << run_id;
}

TEST_F(RunJobTest, TwoRunsStartedTogetherGetFoldersOfTheirOwn) {
  store_job("photos");
  auto emitter = std::make_shared<RecordingEmitter>();
  const std::string first = run_id_of(invoke("run_job", {{"name", "photos"}}, emitter).resolved());
  // Photos differs only in case, so both calls run the same job and must still get distinct ids
  // and folders.
  const std::string second = run_id_of(invoke("run_job", {{"name", "Photos"}}, emitter).resolved());
  EXPECT_NE(first, second);
  ASSERT_TRUE(emitter->wait_for_final_events(2));
  wait_until_released(emitter);
  EXPECT_EQ(named(emitter->events(), "run-done").size(), 2u);
  for (const auto& id : {first, second}) {
    // Each run wrote its own report.html.
    EXPECT_TRUE(platform::file_status(runs_dir("photos") + "/" + id + "/report.html", true).ok()) << id;
  }
}

// Each refusal is answered at once. The checks at the end confirm that no thread kept the emitter,
// no event was sent and no runs folder was made.
TEST_F(RunJobTest, RefusalsStartNoThread) {
  // A hand-edited list may hold a name that cannot be a runs folder, and names
  // equal but for case.
  write_file(jobs_json(), R"([{"name": "..", "source": "/a", "backup": "/b"},
                              {"name": "Dup", "source": "/a", "backup": "/b"},
                              {"name": "dup", "source": "/a", "backup": "/b"}])");
  auto emitter = std::make_shared<RecordingEmitter>();
  EXPECT_EQ(invoke("run_job", {{"name", "photos"}}, emitter).rejected(), "no job named \"photos\"");
  EXPECT_EQ(invoke("run_job", {{"name", "DUP"}}, emitter).rejected(),
            "more than one job is named \"DUP\" ignoring letter case");
  // .. cannot be a folder name, so it is refused before any folder is touched.
  EXPECT_EQ(invoke("run_job", {{"name", ".."}}, emitter).rejected(), "job name cannot be used as a folder name: ..");
  {  // No data folder: the lookup already fails.
    invoke_testing::ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
    invoke_testing::ScopedEnv no_home("HOME", std::nullopt);
    // Asked with .., which otherwise fails the folder-name check, this shows the data folder is
    // resolved first.
    EXPECT_EQ(invoke("run_job", {{"name", ".."}}, emitter).rejected(), "could not determine the user data directory");
  }
  // 1 means nothing kept a copy of the emitter.
  EXPECT_EQ(emitter.use_count(), 1);
  EXPECT_TRUE(emitter->events().empty());
  // The runs folder was never created.
  EXPECT_FALSE(platform::file_status(data_dir() + "/runs", false).ok());
}

}  // namespace
}  // namespace kestrun::app
