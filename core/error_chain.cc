#include "core/error_chain.h"

namespace kestrun {

ErrorChain ErrorChain::with_context(std::string context) && {
  ErrorChain wrapped(std::move(context));
  wrapped.causes_.reserve(causes_.size() + 1);
  wrapped.causes_.push_back(std::move(message_));
  for (auto& cause : causes_) wrapped.causes_.push_back(std::move(cause));
  return wrapped;
}

std::string ErrorChain::full_text() const {
  std::string text = message_;
  for (const auto& cause : causes_) {
    text += ": ";
    text += cause;
  }
  return text;
}

}  // namespace kestrun
