// A process killed while it saves the job list leaves jobs.json whole: the
// old list or the new one, never a mix or a cut-off file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/jobs/job_store.h"
#include "platform/testing/temp_dir.h"

namespace kestrun {
namespace {

// Large enough that one save takes many write calls' worth of time.
std::vector<Job> job_list(char tag) {
  std::vector<Job> jobs;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    jobs.push_back(Job{std::string(1, tag) + n, "/source/" + n + std::string(40, tag), "/backup/" + n, i % 2 == 0});
  }
  return jobs;
}

TEST(JobStoreKilled, ASaveKilledAtAnyMomentLeavesAWholeJobList) {
  test_support::TempDir home;
  const JobStore store{home / "Morrowfen/Kestrun"};
  const auto first = job_list('a');
  const auto second = job_list('b');
  ASSERT_TRUE(store.save(first).ok());

  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves the two lists in turn until it is killed.
      for (bool flip = false;; flip = !flip) (void)store.save(flip ? first : second);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto loaded = store.load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().full_text();
    EXPECT_TRUE(*loaded == first || *loaded == second);
  }
}

}  // namespace
}  // namespace kestrun
