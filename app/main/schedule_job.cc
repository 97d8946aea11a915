#include "app/main/schedule_job.h"

#include <vector>

#include <fmt/format.h>

#include "core/jobs/job_store.h"
#include "core/text/utf8.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/windows_command_line.h"

namespace kestrun::app {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Two ASCII digits read as a number, or -1.
int two_digits(std::string_view s) {
  if (!is_ascii_digit(s[0]) || !is_ascii_digit(s[1])) return -1;
  return (s[0] - '0') * 10 + (s[1] - '0');
}

// Runs schtasks with args; success is exit code 0, anything else answers
// with its standard error (lossy UTF-8, Unicode white space trimmed).
CommandAnswer call_schtasks(const std::function<std::string()>& locate_schtasks, const std::vector<std::string>& args,
                            std::string success_message) {
  auto child = platform::run_child(locate_schtasks(), args);
  if (!child) return refuse(child.error());
  if (child->exit_code != 0) {
    const std::string error = text::to_utf8_lossy(child->standard_error);
    return refuse(std::string(text::trim_unicode_whitespace(error)));
  }
  return answer_string(success_message);
}

}  // namespace

// A fixed text, not the product's identity: a renamed build must still find
// the tasks an earlier one made, to replace or delete them.
std::string task_name(std::string_view job_name) { return fmt::format("Morrowfen Kestrun - {}", job_name); }

std::string task_command_line(std::string_view executable, std::string_view job_name) {
  return platform::quote_windows_argument(executable) + " --run-job " + platform::quote_windows_argument(job_name);
}

bool is_valid_schedule_time(std::string_view time) {
  if (time.size() != 5 || time[2] != ':') return false;
  const int hours = two_digits(time.substr(0, 2));
  const int minutes = two_digits(time.substr(3, 2));
  return hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59;
}

std::string schtasks_beside(const std::string& executable) {
  const auto slash = executable.rfind('/');
  if (slash != std::string::npos) {
    // Beside the executable (the build folder), then where an installation
    // keeps it: <prefix>/libexec/kestrun beside <prefix>/bin.
    const std::string dir = executable.substr(0, slash + 1);
    for (const std::string& candidate : {dir + "schtasks", dir + "../libexec/kestrun/schtasks"}) {
      const auto status = platform::file_status(candidate, /*follow_links=*/true);
      if (status.ok() && status->kind == platform::EntryKind::file) return candidate;
    }
  }
  return "schtasks";
}

std::string find_schtasks() {
  const auto executable = platform::current_executable();
  return executable ? schtasks_beside(*executable) : "schtasks";
}

CommandAnswer schedule_job(const Expected<JobStore>& store, const std::string& name, const std::string& time,
                           bool remove, const std::function<std::string()>& locate_schtasks) {
  if (!store) return refuse(store.error());
  auto job = store->find(name);
  if (!job) return refuse(job.error());
  const std::string task = task_name(job->name);

  if (remove) {
    return call_schtasks(locate_schtasks, {"/Delete", "/TN", task, "/F"},
                         fmt::format("Nightly verification for \"{}\" removed.", job->name));
  }

  if (!is_valid_schedule_time(time)) return refuse("time must be 24h HH:MM, e.g. 02:30");
  const auto executable = platform::current_executable();
  if (!executable) return refuse(executable.error());
  // The raw bytes: a lossy text of a path that is not UTF-8 names no file.
  const std::string command_line = task_command_line(*executable, job->name);
  return call_schtasks(locate_schtasks,
                       {"/Create", "/F", "/SC", "DAILY", "/ST", time, "/TN", task, "/TR", command_line},
                       fmt::format("\"{}\" will verify daily at {}.", job->name, time));
}

}  // namespace kestrun::app
