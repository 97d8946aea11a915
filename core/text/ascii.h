// ASCII case folding: names that match ignoring case (job names, task names)
// fold A-Z to a-z only; every other byte, UTF-8 included, stands for itself.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrun::text {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Same length in bytes and bytes equal after mapping ASCII A-Z to a-z.
inline bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace kestrun::text
