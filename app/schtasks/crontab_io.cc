/*
 * Runs the crontab program to read and install the user's table, and turns each failure into one
 * line that starts with the program's name. read_crontab takes a "no crontab for" complaint as an
 * empty table. write_crontab copies the table into a private temporary file, passes that file's
 * path to crontab, and removes the file whether or not crontab succeeded. KESTRUN_CRONTAB, when
 * set and not empty, names the program to run.
 */
#include "app/schtasks/crontab_io.h"

#include <string>

#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace kestrun::schtasks {
namespace {

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// What a failed crontab run said, or its exit code when it said nothing.
std::string failure_text(const platform::ChildResult& child) {
  // Blanks and line ends are trimmed from both ends of the error text; when nothing is left, exit
  // code 1 gives "crontab: exited with code 1".
  std::string said = trimmed(child.standard_error);
  if (said.empty()) said = fmt::format("exited with code {}", child.exit_code);
  return fmt::format("{}: {}", crontab_program(), said);
}

// A private temporary file holding data (mode 0600); its path.
Result<std::string, std::string> temporary_file_with(std::string_view data) {
  const auto dir = platform::env_var("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string path = (dir && !dir->empty() ? *dir : std::string("/tmp")) + "/kestrun-crontab-XXXXXX";
  auto file = platform::AppendableFile::create_private(path);
  if (!file) return fail(fmt::format("create {}: {}", path, file.error().text()));
  auto written = (*file)->append(data);
  // A failed close is reported only when the write itself succeeded, so the first error is the one
  // returned.
  if (auto closed = (*file)->close(); !closed && written) written = closed;
  if (!written) {
    (void)platform::remove_file(path);
    return fail(fmt::format("write {}: {}", path, written.error().text()));
  }
  return path;
}

}  // namespace

std::string crontab_program() {
  const auto seam = platform::env_var("KESTRUN_CRONTAB");
  return seam && !seam->empty() ? *seam : std::string("crontab");
}

Result<std::string, std::string> read_crontab() {
  const std::string program = crontab_program();
  auto child = platform::run_child(program, {"-l"});
  if (!child) return fail(fmt::format("{}: {}", program, child.error().text()));
  if (child->exit_code == 0) return std::move(child->standard_output);
  // A user who never had a crontab has an empty table.
  if (child->standard_error.find("no crontab for") != std::string::npos) return std::string();
  return fail(failure_text(*child));
}

Result<void, std::string> write_crontab(std::string_view table) {
  auto path = temporary_file_with(table);
  if (!path) return fail(std::move(path.error()));
  const std::string program = crontab_program();
  auto child = platform::run_child(program, {*path});
  (void)platform::remove_file(*path);
  if (!child) return fail(fmt::format("{}: {}", program, child.error().text()));
  if (child->exit_code != 0) return fail(failure_text(*child));
  return {};
}

}  // namespace kestrun::schtasks
