// What a command body gives the dispatcher: on success the compact JSON text
// of its result, on failure the error text the page is answered with. Every
// command answers this way; `refuse` is the one way to turn an error into
// that text.
#pragma once

#include <string>
#include <string_view>

#include "core/error_chain.h"
#include "core/records_json.h"
#include "platform/os_error.h"
#include "platform/result.h"

namespace kestrun::app {

using CommandAnswer = Result<std::string, std::string>;

// A failed answer carrying `text`.
inline CommandAnswer refuse(std::string text) { return fail(std::move(text)); }

// A failed answer carrying the error's short text: its top message.
inline CommandAnswer refuse(const ErrorChain& error) { return fail(error.short_text()); }

// A failed answer carrying "{message} (os error {code})", or the error's own
// message when it has no code.
inline CommandAnswer refuse(const platform::OsError& error) { return fail(error.text()); }

// A successful answer whose value is the JSON string `text`.
inline CommandAnswer answer_string(std::string_view text) {
  std::string json;
  write_json_string(json, text);
  return json;
}

}  // namespace kestrun::app
