// The bridge between the page and native code, as the shell sees it: a call
// (command name, JSON argument object, a responder that answers it once)
// and an emitter that sends named events with JSON payloads to the window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrun::app {

// Answers one page call. `resolve` takes the success value as compact JSON
// text; `reject` takes the error text (sent to the page as a JSON string).
struct Responder {
  std::function<void(std::string json)> resolve;
  std::function<void(std::string error)> reject;
};

// Sends an event to every window of the shell. Safe to call from any thread;
// failures are ignored by the caller.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

struct Call {
  std::string command;
  nlohmann::json args;  // the argument object the page passed
  Responder responder;
  std::shared_ptr<EventEmitter> emitter;  // the application handle
};

}  // namespace kestrun::app
