// Nightly scheduling: schedule_job creates or deletes a stored job's daily
// task by running schtasks and waiting for it. The task runs this executable
// with "--run-job" and the stored name; both are quoted so that the task's
// command line always splits back into exactly those three arguments.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/main/command_answer.h"
#include "core/jobs/job_store.h"

namespace kestrun::app {

// "Morrowfen Kestrun - {job name}".
std::string task_name(std::string_view job_name);

// The task's command line: the executable, "--run-job" and the job name,
// each path or name quoted by the Windows command-line convention.
std::string task_command_line(std::string_view executable, std::string_view job_name);

// True for exactly five bytes "HH:MM" with HH 00-23 and MM 00-59.
bool is_valid_schedule_time(std::string_view time);

// The schtasks program to run: the one beside `executable` when that is a
// file, else ../libexec/kestrun/schtasks relative to it (an installation),
// else the bare name, which the process launch looks up on PATH.
std::string schtasks_beside(const std::string& executable);
// schtasks_beside the running executable ("schtasks" when its path is unknown).
std::string find_schtasks();

// Creates (remove false) or deletes (remove true; time is then ignored) the
// task of the job in the store whose name equals `name` ignoring ASCII case, and
// answers the success message as a JSON string. `locate_schtasks` gives the
// program to run.
CommandAnswer schedule_job(const Expected<JobStore>& store, const std::string& name, const std::string& time,
                           bool remove, const std::function<std::string()>& locate_schtasks = find_schtasks);

}  // namespace kestrun::app
