#include "platform/windows_command_line.h"

#include <cstddef>

namespace kestrun::platform {

std::string quote_windows_argument(std::string_view arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Every backslash before a quote is doubled, and the quote escaped.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // The closing quote must not be escaped by a trailing backslash.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The argument rules of the Microsoft C runtime, applied to every argument
// (the program name included, since it was quoted by the same rules):
// backslashes are literal unless a quote follows; 2n backslashes and a quote
// give n backslashes and the quote opens or closes quoting; 2n+1 give n and a
// literal quote; "" inside quotes is one literal quote.
std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && is_separator(line[i])) ++i;
    if (i == n) break;

    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !is_separator(line[i]))) {
      const char c = line[i];
      if (c == '\\') {
        std::size_t backslashes = 0;
        while (i < n && line[i] == '\\') {
          ++backslashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even count leaves the quote to the branch below.
        } else {
          arg.append(backslashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace kestrun::platform
