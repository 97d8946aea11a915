// One round trip through the machine's real `crontab` (create, list, replace,
// delete). It runs as a throwaway user made for the test, so no real user's
// crontab is ever touched, and removes that user and its crontab at the end.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/schtasks/cron_command.h"
#include "app/schtasks/crontab_table.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/testing/temp_dir.h"
#include "platform/windows_command_line.h"

namespace kestrun::schtasks {
namespace {

using ::testing::HasSubstr;

// The folder where cron keeps each user's installed table, one file named after the user; the test
// reads it directly.
constexpr const char* kSpool = "/var/spool/cron/crontabs";
// Throwaway user names start with this and end with the process id, so spool_contents can skip
// them.
constexpr std::string_view kUserPrefix = "kestrun-crontest-";

platform::ChildResult run(const std::vector<std::string>& command) {
  auto result = platform::run_child(command[0], {command.begin() + 1, command.end()});
  EXPECT_TRUE(result.ok()) << command[0] << ": " << (result.ok() ? "" : result.error().text());
  // A failed launch is recorded as a test failure, and an otherwise empty result is returned so
  // the caller can go on.
  return result.ok() ? std::move(result.value()) : platform::ChildResult{-1, {}, {}};
}

// Every user's crontab, by user name.
std::map<std::string, std::string> spool_contents() {
  std::map<std::string, std::string> contents;
  auto names = platform::list_names(kSpool);
  // When the spool cannot be listed, the map is empty, and the before-and-after comparison then
  // checks nothing.
  if (!names.ok()) return contents;
  for (const auto& name : names.value()) {
    // Throwaway users of other test runs come and go; the machine's own
    // crontabs are what must stay as they were.
    if (name.starts_with(kUserPrefix)) continue;
    auto content = platform::read_file(platform::path_join(kSpool, name));
    contents[name] = content.ok() ? content.value() : "<unreadable: " + content.error().text() + ">";
  }
  return contents;
}

class ThrowawayUser {
 public:
  explicit ThrowawayUser(std::string name) : name_(std::move(name)) {
    const auto added =
        run({"useradd", "--system", "--no-create-home", "--gid", "nogroup", "--shell", "/usr/sbin/nologin", name_});
    EXPECT_EQ(added.exit_code, 0) << added.standard_error;
    // The uid and gid are kept only when useradd succeeded and the user can be looked up;
    // otherwise exists() stays false.
    if (const passwd* entry = ::getpwnam(name_.c_str()); added.exit_code == 0 && entry != nullptr) {
      uid_ = entry->pw_uid;
      gid_ = entry->pw_gid;
    }
  }
  ~ThrowawayUser() { remove(); }
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  // A uid of 0 means "no user", and remove() sets it back to 0, so the destructor does nothing
  // after an explicit remove().
  bool exists() const { return uid_ != 0; }
  const std::string& name() const { return name_; }

  // command run as this user, with nothing but its own rights.
  platform::ChildResult run_as(std::vector<std::string> command) const {
    // setpriv sets the real and effective uid and gid and drops supplementary groups, so crontab
    // acts for the throwaway user rather than root.
    command.insert(command.begin(), {"setpriv", fmt::format("--reuid={}", uid_), fmt::format("--regid={}", gid_),
                                     "--clear-groups", "--"});
    return run(command);
  }

  void remove() {
    if (!exists()) return;
    // The user's table is removed as root, with -u naming the user, before the account goes; the
    // exit code is not checked.
    run({"crontab", "-r", "-u", name_});  // fails harmlessly when it has none
    const auto deleted = run({"userdel", name_});
    EXPECT_EQ(deleted.exit_code, 0) << deleted.standard_error;
    uid_ = 0;
  }

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

TEST(RealCrontab, CreateListReplaceDeleteAsAThrowawayUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a throwaway user; no real user's crontab is used";
  if (::access("/usr/bin/crontab", X_OK) != 0) GTEST_SKIP() << "the cron package is not installed";
  // Root is needed for useradd and setpriv; when /etc/cron.allow exists, it could bar the new user
  // from crontab.
  if (::access("/etc/cron.allow", F_OK) == 0) GTEST_SKIP() << "/etc/cron.allow limits who may use crontab";

  const auto machine_crontabs = spool_contents();
  test_support::TempDir work;
  // The work folder is opened to other users so that the throwaway user can run the copied
  // program.
  ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
  // A copy of the program that the throwaway user can surely reach.
  const char* bin_dir = std::getenv("KESTRUN_BIN_DIR");
  // KESTRUN_BIN_DIR names the folder of built programs; without it, the relative build/bin is
  // used, which depends on the working folder.
  const auto binary = platform::read_file(std::string(bin_dir ? bin_dir : "build/bin") + "/schtasks");
  ASSERT_TRUE(binary.ok()) << binary.error().text();
  const std::string schtasks = work / "schtasks";
  test_support::write_file(schtasks, binary.value());
  ASSERT_EQ(::chmod(schtasks.c_str(), 0755), 0);
  // The user's own lines, including an escaped % in a weekly line, must come through every edit
  // byte for byte.
  const std::string foreign = "# the user's own\nMAILTO=\"\"\n17 3 * * 1 date +\\%F\n";
  test_support::write_file(work / "foreign", foreign);

  ThrowawayUser user(fmt::format("{}{}", kUserPrefix, ::getpid()));
  ASSERT_TRUE(user.exists());
  const std::string spool_file = platform::path_join(kSpool, user.name());
  // Installed as root before any schtasks run, so every later listing must begin with it.
  ASSERT_EQ(run({"crontab", "-u", user.name(), work / "foreign"}).exit_code, 0);

  // The space, apostrophe and % make the XDG_DATA_HOME prefix go through every kind of quoting.
  const std::string data_home = "/tmp/kestrun data/it's 100%";
  // The crontab lock file goes here, not into the machine's /tmp.
  const std::string runtime_dir = work / "runtime";
  test_support::make_dir(runtime_dir);
  // Mode 0777 because the throwaway user, not root, creates the lock file in this folder.
  ASSERT_EQ(::chmod(runtime_dir.c_str(), 0777), 0);
  const auto schtasks_as_user = [&](std::vector<std::string> args) {
    // KESTRUN_CRONTAB is unset so the real crontab runs; the temporary table file goes into /tmp
    // and the lock file into runtime_dir.
    args.insert(args.begin(), {"env", "-u", "KESTRUN_CRONTAB", "TMPDIR=/tmp", "XDG_DATA_HOME=" + data_home,
                               "XDG_RUNTIME_DIR=" + runtime_dir, schtasks});
    return user.run_as(args);
  };
  const auto list = [&] {
    const auto listed = user.run_as({"crontab", "-l"});
    EXPECT_EQ(listed.exit_code, 0) << listed.standard_error;
    return listed.standard_output;
  };
  const auto create = [&](const std::string& time, const std::string& job) {
    // The job name is quoted by Windows rules, so splitting the /TR text gives it back as one
    // argument.
    const std::string command_line = "\"/opt/kestrun\" --run-job " + platform::quote_windows_argument(job);
    const auto result = schtasks_as_user(
        {"/Create", "/F", "/SC", "DAILY", "/ST", time, "/TN", "Morrowfen Kestrun - " + job, "/TR", command_line});
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    // The expected command is built by cron_command with the same data folder, so listings are
    // compared against exactly the quoting the program writes.
    return cron_command(command_line, data_home).value();
  };
  const auto remove = [&](const std::string& job) {
    return schtasks_as_user({"/Delete", "/TN", "Morrowfen Kestrun - " + job, "/F"});
  };

  const std::string photos = create("02:30", "photos 'n' %music%");
  // "02:30" becomes hour 2, minute 30, written "30 2 * * *" after the marker.
  EXPECT_EQ(list(), foreign + task_entry("Morrowfen Kestrun - photos 'n' %music%", 2, 30, photos));
  struct stat spool_status {};
  ASSERT_EQ(::stat(spool_file.c_str(), &spool_status), 0);
  // The spool file belongs to the throwaway user, so crontab installed it under that user's uid.
  EXPECT_EQ(spool_status.st_uid, ::getpwnam(user.name().c_str())->pw_uid);

  // With /F, a second create of the same name replaces the entry where it stood, here moving it to
  // 45 3; docs is then added after it.
  create("03:45", "photos 'n' %music%");
  const std::string docs = create("00:00", "docs");
  EXPECT_EQ(list(), foreign + task_entry("Morrowfen Kestrun - photos 'n' %music%", 3, 45, photos) +
                        task_entry("Morrowfen Kestrun - docs", 0, 0, docs));

  EXPECT_EQ(remove("photos 'n' %music%").exit_code, 0);
  EXPECT_EQ(list(), foreign + task_entry("Morrowfen Kestrun - docs", 0, 0, docs));
  EXPECT_EQ(remove("docs").exit_code, 0);
  EXPECT_EQ(list(), foreign);
  const auto missing = remove("docs");
  // Deleting a task that is no longer there exits with 1 and says it does not exist.
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.standard_error, HasSubstr("does not exist"));

  // Removed here rather than only in the destructor, so the test can check that the user's spool
  // file is gone.
  user.remove();
  EXPECT_FALSE(platform::file_status(spool_file, false).ok()) << spool_file << " is left behind";
  // The machine's own crontabs must be exactly as they were before the test.
  EXPECT_EQ(spool_contents(), machine_crontabs);
}

}  // namespace
}  // namespace kestrun::schtasks
