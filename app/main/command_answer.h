// What a command body gives the dispatcher: on success the compact JSON text
// of its result, on failure the error text the page is answered with.
#pragma once

#include <string>
#include <string_view>

#include "core/records_json.h"
#include "platform/result.h"

namespace kestrun::app {

using CommandAnswer = Result<std::string, std::string>;

// A failed answer carrying `text`.
inline CommandAnswer refuse(std::string text) { return fail(std::move(text)); }

// A successful answer whose value is the JSON string `text`.
inline CommandAnswer answer_string(std::string_view text) {
  std::string json;
  write_json_string(json, text);
  return json;
}

}  // namespace kestrun::app
