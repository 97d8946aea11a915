// handle_invoke: the one entry point for every command the page invokes.
// Command names match byte for byte; arguments are taken in table order with
// exact JSON kinds before any command body runs; each call is answered once.
#pragma once

#include <string>
#include <string_view>

#include "app/main/invoke.h"

namespace kestrun::app {

// True when the command name is known (the call has then been answered);
// false for an unknown name (the call has not been answered).
bool handle_invoke(Call call);

// The shell's own rejection texts.
std::string unknown_command_text(std::string_view command);
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view expected);

}  // namespace kestrun::app
