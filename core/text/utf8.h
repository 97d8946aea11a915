// UTF-8 text helpers. File names are bytes; wherever a name becomes text
// (records, reports, events) invalid sequences turn into U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace kestrun::text {

bool is_valid_utf8(std::string_view bytes);

// Each maximal invalid subsequence becomes U+FFFD (as the WHATWG/Unicode
// "substitution of maximal subparts" practice does).
std::string to_utf8_lossy(std::string_view bytes);

// Strips characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode_whitespace(std::string_view s);

}  // namespace kestrun::text
