// The emitter hops events from any thread to the thread of the default main
// context, in order, and drops everything once closed.
#include "app/shell/ui_emitter.h"

#include <glib.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kestrun::shell {
namespace {

struct Delivered {
  std::vector<std::string> events;
  bool all_on_ui_thread = true;
};

// The delivery function records event plus payload, and whether every call ran on the thread that
// built it, which these tests treat as the UI thread because it is the one iterating the default
// context.
std::shared_ptr<UiEmitter> recording_emitter(Delivered& out) {
  const auto ui_thread = std::this_thread::get_id();
  return std::make_shared<UiEmitter>([&out, ui_thread](const std::string& event, const std::string& payload) {
    out.all_on_ui_thread = out.all_on_ui_thread && std::this_thread::get_id() == ui_thread;
    out.events.push_back(event + payload);
  });
}

// Iterates the default context without blocking until done holds, giving up after ten seconds so
// that a lost event fails the test instead of hanging it.
void run_loop_until(const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
}

TEST(UiEmitterTest, EventsFromOtherThreadsArriveOnTheUiThreadInOrder) {
  Delivered delivered;
  auto emitter = recording_emitter(delivered);
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([emitter, t] {
      for (int i = 0; i < kEach; ++i) emitter->emit("run-progress", std::to_string(t) + ":" + std::to_string(i));
    });
  }
  // Nothing is delivered while the UI thread is busy elsewhere.
  for (auto& thread : threads) thread.join();
  // The emitting threads never iterate the main context, so each event waits in the queue until
  // this thread runs the loop.
  EXPECT_TRUE(delivered.events.empty());
  run_loop_until([&] { return delivered.events.size() == kThreads * kEach; });

  ASSERT_EQ(delivered.events.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_TRUE(delivered.all_on_ui_thread);
  std::vector<int> next(kThreads, 0);
  for (const std::string& event : delivered.events) {
    const auto colon = event.find(':');
    // The text between "run-progress" and the colon is the thread number: "run-progress2:17" must
    // be thread 2's event 17, coming right after its events 0 to 16.
    const int thread = std::stoi(event.substr(std::string("run-progress").size(), colon));
    EXPECT_EQ(std::stoi(event.substr(colon + 1)), next[thread]++) << event;
  }
}

TEST(UiEmitterTest, AfterCloseQueuedAndLaterEventsAreDropped) {
  Delivered delivered;
  auto emitter = recording_emitter(delivered);
  emitter->emit("run-progress", "1");
  emitter->close();  // the window is gone before the loop ran again
  std::thread late([emitter] { emitter->emit("run-done", "2"); });
  late.join();
  // Fifty non-blocking iterations give any idle source left behind its chance to run.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(delivered.events.empty());
}

}  // namespace
}  // namespace kestrun::shell
