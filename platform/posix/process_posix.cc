/*
 * Runs a program looked up through PATH, with standard input from /dev/null, and captures its
 * standard output and error through two pipes. Spawn file actions copy the pipes' write ends onto
 * descriptors 1 and 2 in the child. The parent then drops its own write ends and reads both pipes
 * with poll until each reaches end of file. Because both pipes are read together, neither fills up
 * while the other is being read. Only then is the child reaped, and both texts are returned with
 * its exit code.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/entry_posix.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace kestrun::platform {
namespace {

// The parent's ends of one output pipe; closed on every path.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

class SpawnSetup {
 public:
  SpawnSetup() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnSetup() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

OsResult<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return OsError::from_errno(errno);
  }
  // A death by signal maps to 128 plus the signal number, as shells report it; for example,
  // SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Reads both pipes until each reports its end.
OsResult<void> drain(Pipe& out, Pipe& err, std::string& out_text, std::string& err_text) {
  char buffer[65536];
  while (out.read_end.valid() || err.read_end.valid()) {
    struct pollfd fds[2] = {{out.read_end.get(), POLLIN, 0}, {err.read_end.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return OsError::from_errno(errno);
    }
    Pipe* pipes[2] = {&out, &err};
    std::string* texts[2] = {&out_text, &err_text};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return OsError::from_errno(errno);
      }
      // Zero bytes means end of file: every write end is closed. The pipe is done, and the loop
      // ends once both pipes are.
      if (n == 0) {
        pipes[i]->read_end.reset();
      } else {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  return {};
}

}  // namespace

OsResult<ChildResult> run_child(const std::string& program, const std::vector<std::string>& args) {
  // The child would see an argument cut short at its NUL: another argument.
  if (posix::has_nul(program)) return posix::nul_error();
  for (const auto& arg : args) {
    if (posix::has_nul(arg)) return OsError::custom("argument contains a NUL byte");
  }
  Pipe out;
  Pipe err;
  int fds[2];
  // O_CLOEXEC keeps these ends out of the child except where dup2 copies them onto 1 and 2, since
  // the copies made by dup2 do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return OsError::from_errno(errno);
  out.read_end = UniqueFd(fds[0]);
  out.write_end = UniqueFd(fds[1]);
  if (::pipe2(fds, O_CLOEXEC) != 0) return OsError::from_errno(errno);
  err.read_end = UniqueFd(fds[0]);
  err.write_end = UniqueFd(fds[1]);

  SpawnSetup setup;
  // A program that reads standard input sees end of file instead of sharing the caller's input.
  int rc = ::posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(setup.actions(), out.write_end.get(), 1);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(setup.actions(), err.write_end.get(), 2);
  if (rc != 0) return OsError::from_errno(rc);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  rc = ::posix_spawnp(&pid, program.c_str(), setup.actions(), nullptr, argv.data(), environ);
  // posix_spawnp reports a program missing from PATH as ENOENT, which is turned into a readable
  // message here.
  if (rc == ENOENT) return OsError::custom("program not found");
  if (rc != 0) return OsError::from_errno(rc);

  // Only the child may hold the write ends, so the pipes close when it ends.
  out.write_end.reset();
  err.write_end.reset();

  ChildResult result;
  auto drained = drain(out, err, result.standard_output, result.standard_error);
  out.read_end.reset();
  err.read_end.reset();
  // The child is reaped even when draining failed, so no zombie stays behind; a drain error is
  // then returned ahead of any wait error.
  auto exit_code = wait_for(pid);
  if (!drained) return std::move(drained).error();
  if (!exit_code) return std::move(exit_code).error();
  result.exit_code = exit_code.value();
  return result;
}

}  // namespace kestrun::platform
