// Reading and installing the current user's crontab through the `crontab`
// program: `crontab -l` to read, `crontab <file>` to install (the same as
// `crontab -`, fed from a private temporary file because a child's standard
// input is the null device).
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestrun::schtasks {

// The `crontab` program to run: "crontab", looked up on PATH.
// Test seam: the tests, and only they, set KESTRUN_CRONTAB to a stand-in
// program that keeps its table in a temporary file.
std::string crontab_program();

// The user's table; empty when the user has no crontab yet. The error is a
// one-line description of what went wrong.
Result<std::string, std::string> read_crontab();

// Installs table as the user's whole crontab.
Result<void, std::string> write_crontab(std::string_view table);

}  // namespace kestrun::schtasks
