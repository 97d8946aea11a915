/*
 * Moves events from any thread to the default main context. emit queues under the mutex and
 * schedules at most one idle source at a time. That source's callback holds a shared_ptr to the
 * emitter, so the emitter outlives its pending drain. drain delivers the batch, and close stops
 * both.
 */
#include "app/shell/ui_emitter.h"

#include <glib.h>

namespace kestrun::shell {
namespace {

gboolean drain_on_ui_thread(gpointer data) {
  (*static_cast<std::shared_ptr<UiEmitter>*>(data))->drain();
  return G_SOURCE_REMOVE;
}

void release_holder(gpointer data) { delete static_cast<std::shared_ptr<UiEmitter>*>(data); }

}  // namespace

void UiEmitter::emit(std::string_view event, std::string payload_json) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.emplace_back(std::string(event), std::move(payload_json));
    // Only the first event since the last drain schedules a source; later ones join the same
    // batch.
    if (scheduled_) return;
    scheduled_ = true;
  }
  // An idle source on the default context always runs later on the UI
  // thread, even when emit is called there.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, drain_on_ui_thread, new std::shared_ptr<UiEmitter>(shared_from_this()), release_holder);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void UiEmitter::drain() {
  std::deque<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    scheduled_ = false;
    if (closed_) return;
  }
  for (const auto& [event, payload] : batch) {
    {
      std::lock_guard lock(mutex_);
      // Checked before each event, so a close made during a delivery drops the rest of the batch.
      if (closed_) return;
    }
    deliver_(event, payload);
  }
}

void UiEmitter::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
}

}  // namespace kestrun::shell
