#include "app/schtasks/crontab_table.h"

#include <vector>

#include <fmt/format.h>

#include "app/schtasks/cron_command.h"
#include "core/text/ascii.h"

namespace kestrun::schtasks {
namespace {

constexpr std::string_view kMarkerPrefix = "# Kestrun task: ";

std::string percent_encode(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || c == '%') {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

// The table's lines, each with its "\n" (the last one may lack it).
std::vector<std::string_view> split_lines(std::string_view table) {
  std::vector<std::string_view> lines;
  while (!table.empty()) {
    const auto end = table.find('\n');
    const auto length = end == std::string_view::npos ? table.size() : end + 1;
    lines.push_back(table.substr(0, length));
    table.remove_prefix(length);
  }
  return lines;
}

// Task names match as the Task Scheduler matches them: ignoring ASCII case.
// Encoded bytes ("%C3") are upper-case on both sides, so only letters that
// stand for themselves fold.
bool is_marker_of(std::string_view line, std::string_view marker) {
  if (line.size() != marker.size() || !line.starts_with(kMarkerPrefix)) return false;
  return text::ascii_equal_ignoring_case(line.substr(kMarkerPrefix.size()), marker.substr(kMarkerPrefix.size()));
}

std::string_view without_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

// A line of exactly the form task_entry writes after a marker: "M H * * * "
// and a command that cron_command writes for a task. Only such a line is
// taken away with its marker, so a hand-edited table never loses a line of
// its own.
bool is_task_line(std::string_view line) {
  line = without_line_end(line);
  // One number as the writer puts it (no leading zero, at most `limit`)
  // and the space after it, taken off the front of text.
  const auto take_number = [](std::string_view& text, int limit) {
    std::size_t digits = 0;
    while (digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 2 || (digits == 2 && text[0] == '0')) return false;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (text[i] - '0');
    text.remove_prefix(digits);
    if (value > limit || !text.starts_with(' ')) return false;
    text.remove_prefix(1);
    return true;
  };
  if (!take_number(line, 59) || !take_number(line, 23) || !line.starts_with("* * * ")) return false;
  line.remove_prefix(6);
  return is_task_command(line);
}

// The table's lines with every entry of the task taken out; `at` receives the
// index in the returned list where the first entry stood.
std::vector<std::string_view> lines_without_task(std::string_view table, std::string_view task_name,
                                                 std::optional<std::size_t>& at) {
  const std::string marker = task_marker(task_name);
  const auto lines = split_lines(table);
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!is_marker_of(without_line_end(lines[i]), marker)) {
      kept.push_back(lines[i]);
      continue;
    }
    if (!at) at = kept.size();
    if (i + 1 < lines.size() && is_task_line(lines[i + 1])) ++i;
  }
  return kept;
}

std::string join(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += lines[i];
  return out;
}

}  // namespace

std::string task_marker(std::string_view task_name) { return std::string(kMarkerPrefix) + percent_encode(task_name); }

std::string task_entry(std::string_view task_name, int hour, int minute, std::string_view command) {
  return fmt::format("{}\n{} {} * * * {}\n", task_marker(task_name), minute, hour, command);
}

std::string put_task(std::string_view table, std::string_view task_name, std::string_view entry) {
  std::optional<std::size_t> at;
  const auto lines = lines_without_task(table, task_name, at);
  if (at) return join(lines, 0, *at) + std::string(entry) + join(lines, *at, lines.size());

  std::string out(table);
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out + std::string(entry);
}

std::optional<std::string> remove_task(std::string_view table, std::string_view task_name) {
  std::optional<std::size_t> at;
  const auto lines = lines_without_task(table, task_name, at);
  if (!at) return std::nullopt;
  return join(lines, 0, lines.size());
}

}  // namespace kestrun::schtasks
