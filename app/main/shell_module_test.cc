/*
 * Checks that the shell module's path is the executable's folder joined with
 * "../lib/kestrun/libkestrun-shell.so".
 */
#include "app/main/shell_module.h"

#include <gtest/gtest.h>

namespace kestrun::app {
namespace {

TEST(ShellModule, LivesInLibKestrunBesideTheExecutablesBinFolder) {
  // The ".." is kept as written rather than collapsed, so the expected strings keep it too.
  EXPECT_EQ(shell_module_path("/usr/bin/kestrun"), "/usr/bin/../lib/kestrun/libkestrun-shell.so");
  EXPECT_EQ(shell_module_path("/opt/k/build/bin/kestrun"), "/opt/k/build/bin/../lib/kestrun/libkestrun-shell.so");
}

}  // namespace
}  // namespace kestrun::app
