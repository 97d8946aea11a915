#include "app/main/run_job.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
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
  const Counts counts{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(run_progress_payload("Ph\"otos", counts),
            R"({"counts":{"bytes_hashed":7,"dirs_done":8,"extra":4,"files_compared":1,"files_ok":2,)"
            R"("missing":3,"modified":5,"unreadable":6},"job":"Ph\"otos"})");
  const Counts huge{18446744073709551615ULL, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_NE(run_progress_payload("j", huge).find("\"files_compared\":18446744073709551615"), std::string::npos);
}

TEST(RunPayloadTest, DoneKeepsDeclaredOrderAndShowsTheReportsDisplayPath) {
  RunOutcome outcome;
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
  EXPECT_EQ(run_error_payload("photos", error),
            R"x({"error":"source not accessible: /gone: inner: No such file or directory (os error 2)",)x"
            R"x("job":"photos"})x");
  // Bytes that are not UTF-8 become U+FFFD instead of failing the payload.
  EXPECT_EQ(run_error_payload("j", ErrorChain("bad \xff name")), "{\"error\":\"bad \xEF\xBF\xBD name\",\"job\":\"j\"}");
}

// --- the progress throttle ----------------------------------------------------

// A clock that hands out scripted readings, in nanoseconds.
std::deque<std::int64_t> g_readings;
MonotonicInstant scripted_clock() {
  if (g_readings.empty()) {
    ADD_FAILURE() << "the clock was read more often than scripted";
    return MonotonicInstant{};
  }
  const auto ns = g_readings.front();
  g_readings.pop_front();
  return MonotonicInstant(nanoseconds(ns));
}

TEST(ReportProgressTest, SendsOnlyAfter150WholeMillisecondsSinceTheStoredSecondReading) {
  constexpr std::int64_t ms = 1'000'000;
  struct Step {
    std::int64_t now;
    std::optional<std::int64_t> second;  // present exactly when an event is due
  };
  struct Scenario {
    const char* what;
    std::int64_t start;
    std::vector<Step> steps;
  };
  const Scenario scenarios[] = {
      {"directories 100 ms apart", 0, {{100 * ms, {}}, {200 * ms, 200 * ms}, {300 * ms, {}}}},
      {"149.999999 ms is 149 whole ms", 0, {{150 * ms - 1, {}}, {150 * ms, 151 * ms}}},
      {"the second reading is the new instant", 0, {{200 * ms, 205 * ms}, {354 * ms, {}}, {355 * ms, 356 * ms}}},
      {"a clock that goes back counts as no time", 500 * ms, {{100 * ms, {}}, {649 * ms, {}}, {650 * ms, 700 * ms}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    auto emitter = std::make_shared<RecordingEmitter>();
    RunThreadContext context;
    context.emitter = emitter;
    context.run.job.name = "photos";
    context.clock = &scripted_clock;
    MonotonicInstant last_event(nanoseconds(s.start));
    std::size_t sent = 0;
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      g_readings.assign({s.steps[i].now});
      if (s.steps[i].second) g_readings.push_back(*s.steps[i].second);
      Counts counts;
      counts.dirs_done = i + 1;
      report_progress(context, last_event, counts);
      EXPECT_TRUE(g_readings.empty()) << "step " << i;
      const auto events = emitter->events();
      if (s.steps[i].second) {
        ++sent;
        ASSERT_EQ(events.size(), sent) << "step " << i;
        EXPECT_EQ(events.back().name, "run-progress");
        EXPECT_EQ(events.back().payload, run_progress_payload("photos", counts));
        EXPECT_EQ(last_event, MonotonicInstant(nanoseconds(*s.steps[i].second)));
      } else {
        EXPECT_EQ(events.size(), sent) << "step " << i;
      }
    }
  }
}

// --- the run thread -----------------------------------------------------------

std::atomic<std::int64_t> g_fake_ms{0};
// Starts far from zero and moves 60 ms forward at every reading.
MonotonicInstant stepping_clock() { return MonotonicInstant(milliseconds(g_fake_ms.fetch_add(60) + 1'000'000)); }

std::vector<Event> named(const std::vector<Event>& events, std::string_view name) {
  std::vector<Event> out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out), [&](const Event& e) { return e.name == name; });
  return out;
}

class RunJobTest : public DataHomeTest {
 protected:
  void SetUp() override {
    for (const char* side : {"src", "bak"}) {
      for (const char* dir : {"a", "b", "c", "d", "e"}) write_file(tmp_ / file_in(side, dir), "same");
    }
  }
  static std::string file_in(const char* side, const char* dir) { return std::string(side) + "/" + dir + "/f.txt"; }

  void store_job(const std::string& name) {
    ASSERT_EQ(invoke("add_job", {{"name", name}, {"source", tmp_ / "src"}, {"backup", tmp_ / "bak"}, {"deep", true}})
                  .resolved(),
              "null");
  }

  // Waits until the run threads have let go of the emitter (their contexts are freed).
  static void wait_until_released(const std::shared_ptr<RecordingEmitter>& emitter) {
    for (int i = 0; i < 6000 && emitter.use_count() > 1; ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(emitter.use_count(), 1);
  }

  static std::string run_id_of(const std::string& answer) { return json::parse(answer).get<std::string>(); }
};

TEST_F(RunJobTest, WorkerThrottlesFromTheThreadsStartAndEndsWithOneFinalEvent) {
  auto emitter = std::make_shared<RecordingEmitter>();
  RunThreadContext context;
  context.emitter = emitter;
  context.run.job.name = "photos";
  context.run.job.source = tmp_ / "src";
  context.run.job.backup = tmp_ / "bak";
  context.run.run_folder = tmp_ / "run";
  context.run.run_id = "run-1";
  context.clock = &stepping_clock;
  g_fake_ms = 0;
  run_job_worker(std::move(context));

  // Six directories (the root and five below it). Readings: start 0; the
  // third directory reads 180 ms (send, store 240), the sixth 420 ms.
  const auto events = emitter->events();
  ASSERT_EQ(events.size(), 3u);
  std::vector<std::uint64_t> dirs_done;
  for (const auto& e : named(events, "run-progress")) {
    dirs_done.push_back(json::parse(e.payload)["counts"]["dirs_done"].get<std::uint64_t>());
  }
  EXPECT_EQ(dirs_done, (std::vector<std::uint64_t>{3, 6}));
  EXPECT_EQ(events.back().name, "run-done");
  EXPECT_EQ(json::parse(events.back().payload)["drift"], 0);
  EXPECT_EQ(emitter.use_count(), 1) << "the context is freed when the worker ends";
}

// Records every event, then throws from each run-progress send.
class ThrowingProgressEmitter : public RecordingEmitter {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    RecordingEmitter::emit(event, std::move(payload_json));
    if (event == "run-progress") throw std::runtime_error("window gone");
  }
};

std::atomic<int> g_readings_left{0};
// Like stepping_clock, but throws once its readings run out.
MonotonicInstant failing_clock() {
  if (g_readings_left.fetch_sub(1) <= 0) throw std::runtime_error("clock broke");
  return stepping_clock();
}

TEST_F(RunJobTest, NothingThrownOnTheRunThreadEscapesIt) {
  const auto run = [this](const char* folder, std::shared_ptr<RecordingEmitter> emitter, MonotonicInstant (*clock)()) {
    RunThreadContext context;
    context.emitter = emitter;
    context.run.job.name = "photos";
    context.run.job.source = tmp_ / "src";
    context.run.job.backup = tmp_ / "bak";
    context.run.run_folder = tmp_ / folder;
    context.run.run_id = "run-1";
    context.clock = clock;
    g_fake_ms = 0;
    run_job_worker(std::move(context));
    return emitter->events();
  };

  // A send that throws is ignored like any failed send: the walk goes on.
  auto events = run("run-a", std::make_shared<ThrowingProgressEmitter>(), &stepping_clock);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(named(events, "run-progress").size(), 2u);
  EXPECT_EQ(events.back().name, "run-done");

  // Something thrown inside the run ends it with run-error, the only final event.
  g_readings_left = 3;
  events = run("run-b", std::make_shared<RecordingEmitter>(), &failing_clock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "run-error");
  EXPECT_EQ(events[0].payload, run_error_payload("photos", ErrorChain("the run stopped unexpectedly: clock broke")));
}

TEST_F(RunJobTest, RunsTheStoredJobAndAnswersItsRunIdAtOnce) {
  store_job("photos");
  std::remove((tmp_ / "bak/c/f.txt").c_str());  // one drift
  auto emitter = std::make_shared<RecordingEmitter>();
  const auto call = invoke("run_job", {{"name", "PHOTOS"}}, emitter);
  const std::string run_id = run_id_of(call.resolved());
  EXPECT_EQ(run_id.rfind("run-", 0), 0u);
  ASSERT_TRUE(emitter->wait_for_final_events(1));
  wait_until_released(emitter);

  const auto events = emitter->events();
  ASSERT_EQ(named(events, "run-done").size(), 1u);
  EXPECT_EQ(named(events, "run-error").size(), 0u);
  EXPECT_EQ(events.back().name, "run-done");
  for (const auto& e : events) EXPECT_EQ(json::parse(e.payload)["job"], "photos") << e.name;

  const std::string folder = runs_dir("photos") + "/" + run_id;
  auto summary = read_summary_json(kestrun::test_support::read_file(folder + "/summary.json"));
  ASSERT_TRUE(summary.ok());
  std::string expected = "{\"job\":\"photos\",\"summary\":";
  write_run_summary_json(expected, *summary);
  expected += ",\"report\":";
  write_json_string(expected, folder + "/report.html");
  expected += ",\"drift\":1}";
  EXPECT_EQ(events.back().payload, expected);

  // The history lists the finished run with the summary the event carried.
  std::string history = "[";
  write_run_summary_json(history, *summary);
  EXPECT_EQ(invoke("job_history", {{"name", "photos"}}).resolved(), history + "]");
}

TEST_F(RunJobTest, ARunThatFailsSendsRunErrorAndLeavesNoRunFolder) {
  store_job("photos");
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
  EXPECT_EQ(payload["error"].get<std::string>().rfind(prefix, 0), 0u) << payload["error"];
  EXPECT_GT(payload["error"].get<std::string>().size(), prefix.size());
  EXPECT_EQ(events[0].payload.rfind("{\"error\":", 0), 0u);

  auto names = platform::list_names(runs_dir("photos"));
  ASSERT_TRUE(names.ok());
  EXPECT_TRUE(names->empty()) << run_id;
}

TEST_F(RunJobTest, TwoRunsStartedTogetherGetFoldersOfTheirOwn) {
  store_job("photos");
  auto emitter = std::make_shared<RecordingEmitter>();
  const std::string first = run_id_of(invoke("run_job", {{"name", "photos"}}, emitter).resolved());
  const std::string second = run_id_of(invoke("run_job", {{"name", "Photos"}}, emitter).resolved());
  EXPECT_NE(first, second);
  ASSERT_TRUE(emitter->wait_for_final_events(2));
  wait_until_released(emitter);
  EXPECT_EQ(named(emitter->events(), "run-done").size(), 2u);
  for (const auto& id : {first, second}) {
    EXPECT_TRUE(platform::file_status(runs_dir("photos") + "/" + id + "/report.html", true).ok()) << id;
  }
}

TEST_F(RunJobTest, RefusalsStartNoThread) {
  // A hand-edited list may hold a name that cannot be a runs folder.
  write_file(jobs_json(), R"([{"name": "..", "source": "/a", "backup": "/b"}])");
  auto emitter = std::make_shared<RecordingEmitter>();
  EXPECT_EQ(invoke("run_job", {{"name", "photos"}}, emitter).rejected(), "no job named \"photos\"");
  EXPECT_EQ(invoke("run_job", {{"name", ".."}}, emitter).rejected(), "job name cannot be used as a folder name: ..");
  {  // No data folder: the lookup already fails.
    invoke_testing::ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
    invoke_testing::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(invoke("run_job", {{"name", ".."}}, emitter).rejected(), "could not determine the user data directory");
  }
  EXPECT_EQ(emitter.use_count(), 1);
  EXPECT_TRUE(emitter->events().empty());
  EXPECT_FALSE(platform::file_status(data_dir() + "/runs", false).ok());
}

}  // namespace
}  // namespace kestrun::app
