// A record reader's refusal must say why, in UTF-8: the text reaches the
// page inside JSON.
#pragma once

#include "core/error_chain.h"
#include "core/text/utf8.h"
#include "fuzz/fuzz_check.h"

namespace kestrun::fuzz {

inline void check_refusal(const ErrorChain& error) {
  check(!error.message().empty() && text::is_valid_utf8(error.message()), "a refusal says why, in UTF-8");
}

}  // namespace kestrun::fuzz
