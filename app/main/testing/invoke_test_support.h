// Test helpers for the command bridge: a call whose answers are recorded, an
// emitter that records events, and a fixture whose data folder is a fresh
// temporary folder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/main/dispatcher.h"
#include "app/main/invoke.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace kestrun::app::invoke_testing {

// Everything a call answered: each answer is ("resolve", json) or ("reject", text).
struct Invoked {
  bool handled = false;
  std::vector<std::pair<std::string, std::string>> answers;

  // The single answer's text when it resolved, else a failure.
  std::string resolved() const {
    EXPECT_EQ(answers.size(), 1u);
    if (answers.size() != 1 || answers[0].first != "resolve") {
      ADD_FAILURE() << "expected one resolved answer";
      return {};
    }
    return answers[0].second;
  }
  std::string rejected() const {
    EXPECT_EQ(answers.size(), 1u);
    if (answers.size() != 1 || answers[0].first != "reject") {
      ADD_FAILURE() << "expected one rejected answer, got " << (answers.empty() ? "none" : answers[0].second);
      return {};
    }
    return answers[0].second;
  }
};

struct Event {
  std::string name;
  std::string payload;
};

// Records every event; a test waits for a run's final event.
class RecordingEmitter : public EventEmitter {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{std::string(event), std::move(payload_json)});
    changed_.notify_all();
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until `count` run-done or run-error events have arrived.
  bool wait_for_final_events(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return final_count() >= count; });
  }

 private:
  std::size_t final_count() const {
    std::size_t n = 0;
    for (const auto& e : events_) n += (e.name == "run-done" || e.name == "run-error") ? 1 : 0;
    return n;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

inline Invoked invoke(std::string command, nlohmann::json args, std::shared_ptr<EventEmitter> emitter = nullptr) {
  auto answers = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  Call call;
  call.command = std::move(command);
  call.args = std::move(args);
  call.responder.resolve = [answers](std::string json) { answers->emplace_back("resolve", std::move(json)); };
  call.responder.reject = [answers](std::string error) { answers->emplace_back("reject", std::move(error)); };
  call.emitter = std::move(emitter);
  Invoked result;
  result.handled = handle_invoke(std::move(call));
  result.answers = *answers;
  return result;
}

using kestrun::test_support::ScopedEnv;

// A fresh data folder per test: XDG_DATA_HOME points into a temporary folder.
class DataHomeTest : public ::testing::Test {
 protected:
  kestrun::test_support::TempDir tmp_;
  ScopedEnv data_home_{"XDG_DATA_HOME", tmp_ / "data"};

  std::string data_dir() const { return tmp_ / "data/Morrowfen/Kestrun"; }
  std::string jobs_json() const { return data_dir() + "/jobs.json"; }
  std::string runs_dir(const std::string& name) const { return data_dir() + "/runs/" + name; }
};

}  // namespace kestrun::app::invoke_testing
