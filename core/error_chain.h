// ErrorChain: the error value of the core and the shell. A top message and
// the ordered causes below it; adding context makes the old error the first
// cause. Commands show the short text, run-error the full text.
#pragma once

#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/result.h"

namespace kestrun {

class ErrorChain {
 public:
  using is_error_type = void;  // a Result takes it bare as its error

  explicit ErrorChain(std::string message) : message_(std::move(message)) {}
  // The system's text for the error, no causes.
  static ErrorChain from_os(const platform::OsError& error) { return ErrorChain(error.text()); }

  // Returns a chain whose top is `context` and whose causes are this
  // chain's top message followed by its causes.
  ErrorChain with_context(std::string context) &&;

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  std::string short_text() const { return message_; }
  std::string full_text() const;  // top, then ": " and each cause

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

template <typename T>
using Expected = Result<T, ErrorChain>;

}  // namespace kestrun
