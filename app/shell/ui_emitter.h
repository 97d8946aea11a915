// The shell's EventEmitter: callable from any thread, it queues each event
// and hands the queue, in order, to a delivery function on the thread that
// runs the default main context (the UI thread). After close() every queued
// and later event is dropped, so nothing reaches a destroyed view.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/main/invoke.h"

namespace kestrun::shell {

class UiEmitter : public app::EventEmitter, public std::enable_shared_from_this<UiEmitter> {
 public:
  using Deliver = std::function<void(const std::string& event, const std::string& payload_json)>;

  explicit UiEmitter(Deliver deliver) : deliver_(std::move(deliver)) {}

  void emit(std::string_view event, std::string payload_json) override;

  // UI thread only.
  void close();
  void drain();

 private:
  std::mutex mutex_;
  std::deque<std::pair<std::string, std::string>> queue_;
  bool scheduled_ = false;
  bool closed_ = false;
  const Deliver deliver_;  // called on the UI thread only
};

}  // namespace kestrun::shell
