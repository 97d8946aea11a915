// Quoting and splitting Windows command lines on any bytes. The input, cut
// at NUL bytes, is a list of arguments: quoting each and splitting the
// joined line gives the list back. The input as a command line: its split
// arguments, quoted and joined, split into the same arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/windows_command_line.h"

using kestrun::fuzz::check;
using kestrun::platform::quote_windows_argument;
using kestrun::platform::split_windows_command_line;

namespace {

std::string quoted_line(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& arg : args) {
    if (!line.empty()) line += ' ';
    line += quote_windows_argument(arg);
  }
  return line;
}

std::vector<std::string> cut_at_nul(std::string_view bytes) {
  std::vector<std::string> args;
  for (;;) {
    const auto nul = bytes.find('\0');
    args.emplace_back(bytes.substr(0, nul));
    if (nul == std::string_view::npos) return args;
    bytes.remove_prefix(nul + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::vector<std::string> args = cut_at_nul(input);
  check(split_windows_command_line(quoted_line(args)) == args, "quote then split gives back the arguments");

  const std::vector<std::string> split = split_windows_command_line(input);
  check(split_windows_command_line(quoted_line(split)) == split, "split, quote and split again agree");
  return 0;
}
