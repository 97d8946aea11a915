// What the page's bridge script sends and gets back. Every request is one
// JSON text {"op": ..., ...}; every answer is one JSON text, either
// {"ok":true,"value":<JSON>} or {"ok":false,"error":"<text>"}, which the
// script turns into a resolved or rejected promise (the error as a plain
// string).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace kestrun::shell {

enum class BridgeOp {
  invoke,       // command, args
  open_dialog,  // directory, title
  save_dialog,  // title
  message_box,  // text
  open_path,    // path
  open_url,     // text (the address)
};

struct BridgeRequest {
  BridgeOp op = BridgeOp::invoke;
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  bool directory = false;
  std::string title;
  std::string path;
  std::string text;
};

// Refuses, with a text for the page, a message that is not such a request:
// not JSON, an unknown op, or a member of the wrong kind. A missing
// argument object for "invoke" counts as an empty one.
Result<BridgeRequest, std::string> parse_bridge_request(std::string_view message);

std::string bridge_value_reply(std::string_view value_json);
// Error texts and paths may hold bytes that are not UTF-8: they become U+FFFD.
std::string bridge_error_reply(std::string_view text);

// `text` as a JSON string.
std::string json_text(std::string_view text);

}  // namespace kestrun::shell
