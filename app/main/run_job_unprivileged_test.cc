#include <sys/resource.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/main/run_job.h"
#include "core/jobs/data_dir.h"
#include "platform/fs.h"
#include "platform/testing/temp_dir.h"

namespace kestrun::app {
namespace {

class NoEvents : public EventEmitter {
 public:
  void emit(std::string_view, std::string) override {}
};

// Lowers the soft limit on this user's processes to 0 for the scope, so that
// no thread can be started (root is exempt, hence an unprivileged test).
class NoNewThreads {
 public:
  NoNewThreads() {
    getrlimit(RLIMIT_NPROC, &saved_);
    rlimit none = saved_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_NPROC, &none);
  }
  ~NoNewThreads() { setrlimit(RLIMIT_NPROC, &saved_); }

 private:
  rlimit saved_{};
};

TEST(RunJobUnprivileged, AThreadThatCannotStartIsRefusedAndLeavesNoRunFolder) {
  test_support::TempDir home;
  test_support::make_dir(home / "src");
  test_support::make_dir(home / "bak");
  const JobStore store{home / "Morrowfen/Kestrun"};
  ASSERT_TRUE(store.add(Job{"photos", home / "src", home / "bak", false}).ok());
  const auto runs = runs_dir(store.data_folder, "photos");
  ASSERT_TRUE(runs.ok());

  CommandAnswer answer = answer_string("");
  {
    NoNewThreads limit;
    answer = run_job(std::make_shared<NoEvents>(), store, "photos");
  }
  ASSERT_FALSE(answer.ok()) << "a thread started although the process limit is 0";
  EXPECT_EQ(answer.error(), "Resource temporarily unavailable (os error 11)");
  const auto names = platform::list_names(*runs);
  ASSERT_TRUE(names.ok());
  EXPECT_TRUE(names->empty());
}

}  // namespace
}  // namespace kestrun::app
