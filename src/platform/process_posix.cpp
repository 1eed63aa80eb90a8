/*
 * Starts children with posix_spawn and wraps each in a PosixChild that owns the pid and the
 * parent's ends of its pipes. spawn builds the argv list, with the terminal emulator and -e in
 * front when a new console is asked for and one is known. It merges the environment, makes
 * close-on-exec pipes held by Pipes, and routes each standard stream by file actions before
 * spawning. On success the parent's ends move into the PosixChild and Pipes closes the rest. A
 * mutex guards the child's end state, so try_wait, kill, wait_with_output and the destructor agree
 * on whether the pid was reaped.
 */
#include "platform/process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

// POSIX requires a program to declare environ itself; merged_environment reads the parent's
// environment from it.
extern char** environ;

namespace plenovar::platform {

namespace fs = std::filesystem;

namespace {

std::string system_error(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Leaves fd at -1, so a second call or a later destructor never closes the same descriptor twice.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reaps a child whose handle was dropped while it still ran.
void reap_in_background(pid_t pid) {
  // Detached so the caller returns at once; the thread blocks until the child ends and reaps it,
  // retrying only on EINTR.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

class PosixChild : public Child {
 public:
  PosixChild(pid_t pid, int stdin_fd, int stdout_fd, int stderr_fd)
      : pid_(pid), stdin_fd_(stdin_fd), stdout_fd_(stdout_fd), stderr_fd_(stderr_fd) {}

  ~PosixChild() override {
    // Closing the pipes first gives a child blocked on them end-of-file or EPIPE, so it is not
    // left waiting on this process.
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    close_fd(stderr_fd_);
    std::lock_guard lock(mutex_);
    if (ended_) return;
    // A child that has already ended is reaped here without blocking; only one still running goes
    // to a waiter thread.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    reap_in_background(pid_);
  }

  int id() const override { return pid_; }

  Result<std::optional<int>> try_wait() override {
    std::lock_guard lock(mutex_);
    // Once reaped, the stored code is answered again, since the pid cannot be waited on a second
    // time.
    if (ended_) return exit_code_;
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got < 0) return fail(system_error("waitpid", errno));
    // Zero means the child still runs: an empty optional, not an error.
    if (got == 0) return std::optional<int>{};
    record_end(status);
    return exit_code_;
  }

  Status kill() override {
    std::lock_guard lock(mutex_);
    // Once reaped, the id may already belong to another process.
    if (ended_) return fail("the process has already ended");
    if (::kill(pid_, SIGKILL) < 0) return fail(system_error("kill", errno));
    return {};
  }

  bool has_stdin_pipe() const override { return stdin_fd_ >= 0; }

  Status write_stdin_and_close(std::string_view bytes) override {
    if (stdin_fd_ < 0) return fail("the process has no input pipe");
    // A reader that went away must fail the write, not end this process.
    sigset_t pipe_signal, old_mask;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // SIGPIPE is blocked for this thread only, so a write to a pipe with no reader fails with
    // EPIPE and the signal stays pending instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    int error = 0;
    std::size_t written = 0;
    // write may take only part of the bytes, so the loop resumes at the offset reached; EINTR
    // retries without losing progress.
    while (written < bytes.size()) {
      ssize_t n = ::write(stdin_fd_, bytes.data() + written, bytes.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    // The SIGPIPE raised by that write is still pending; taking it with a zero timeout keeps it
    // from being delivered when the old mask returns.
    if (error == EPIPE) {
      timespec none{};
      sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    // Closed whether or not the write succeeded, so the child sees end-of-file and a later call
    // finds no pipe.
    close_fd(stdin_fd_);
    if (error) return fail(system_error("write", error));
    return {};
  }

  Result<ProcessOutput> wait_with_output() override {
    // Closing stdin first gives the child end-of-file, so a child reading its input to the end
    // cannot hold this call forever.
    close_fd(stdin_fd_);
    ProcessOutput output;
    // Both pipes are read to their ends before waitpid, since a child blocked on a full pipe would
    // never end.
    if (auto read = drain(output); !read) return fail(read.error());
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    // A failure after try_wait has already reaped the child is expected and the recorded code
    // stands; any other failure is returned.
    if (got < 0) {
      if (!ended_) return fail(system_error("waitpid", errno));
    } else {
      record_end(status);
    }
    // A child ended by a signal reports no exit code here, though try_wait answers 128 plus the
    // signal.
    output.exit_code = signalled_ ? std::nullopt : exit_code_;
    return output;
  }

 private:
  // Called with mutex_ held; ended_ stops any later wait or kill on the pid.
  void record_end(int status) {
    ended_ = true;
    // For example SIGKILL (9) gives exit_code_ 137 with signalled_ set; a normal exit with status
    // 3 gives 3.
    signalled_ = WIFSIGNALED(status);
    // A child ended by a signal reports the shell's 128 + signal number.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Reads both output pipes to their end together, so neither can fill up
  // while the other is waited on.
  Status drain(ProcessOutput& output) {
    char buffer[16384];
    // Each round polls only the pipes still open; the loop ends once both are closed.
    while (stdout_fd_ >= 0 || stderr_fd_ >= 0) {
      pollfd fds[2];
      nfds_t count = 0;
      // owners and sinks are indexed like fds, so a ready pipe's data and its closing reach the
      // right member.
      int* owners[2];
      std::string* sinks[2];
      if (stdout_fd_ >= 0) {
        fds[count] = {stdout_fd_, POLLIN, 0};
        owners[count] = &stdout_fd_;
        sinks[count++] = &output.stdout_text;
      }
      if (stderr_fd_ >= 0) {
        fds[count] = {stderr_fd_, POLLIN, 0};
        owners[count] = &stderr_fd_;
        sinks[count++] = &output.stderr_text;
      }
      // No timeout: poll returns only when a pipe has data or hangs up, or on a signal, which
      // retries.
      if (::poll(fds, count, -1) < 0) {
        if (errno == EINTR) continue;
        return fail(system_error("poll", errno));
      }
      for (nfds_t i = 0; i < count; ++i) {
        if (!fds[i].revents) continue;
        // One read per ready pipe per round; a hang-up reads 0 and closes that pipe, and a read
        // error other than EINTR also counts as its end.
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          close_fd(*owners[i]);
        }
      }
    }
    return {};
  }

  pid_t pid_;
  int stdin_fd_;
  int stdout_fd_;
  int stderr_fd_;
  std::mutex mutex_;
  bool ended_ = false;
  bool signalled_ = false;
  std::optional<int> exit_code_;
};

// File descriptors of the parent that the spawn step needs, closed on every
// way out.
struct Pipes {
  // Each pair is [read end, write end] as pipe2 fills it; -1 marks an end never made or handed on.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  ~Pipes() {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) close_fd(*fd);
  }
};

// Each parent entry whose name matches an addition is dropped, and the additions are appended
// after the rest: with PATH=/bin in the environment and {PATH, /opt} added, the result ends with
// PATH=/opt and holds no PATH=/bin.
std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    bool replaced = false;
    // The size check keeps the '=' test in range; requiring '=' right after the name keeps
    // PATHEXT=... from matching PATH.
    for (const auto& [name, value] : additions)
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
        replaced = true;
    if (!replaced) env.emplace_back(text);
  }
  for (const auto& [name, value] : additions) env.push_back(name + "=" + value);
  return env;
}

// The pointers refer into texts, which must stay unchanged until the spawn; the trailing null ends
// the array as posix_spawn requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

// An unset PATH finds nothing, empty entries are skipped rather than read as the current folder,
// and the first file this process may execute wins: with PATH=/usr/bin::/bin, /usr/bin/name is
// tried, then /bin/name.
std::optional<fs::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    auto dir = rest.substr(0, colon);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

PosixProcessLauncher::PosixProcessLauncher() {
  // Without DISPLAY or WAYLAND_DISPLAY no emulator is looked for, so CREATE_NEW_CONSOLE falls back
  // to a detached start.
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
    terminal_ = find_on_path("x-terminal-emulator");
}

PosixProcessLauncher::PosixProcessLauncher(std::optional<fs::path> terminal)
    : terminal_(std::move(terminal)) {}

Result<std::unique_ptr<Child>> PosixProcessLauncher::spawn(const ProcessSpec& spec) {
  std::vector<std::string> argv;
  // detached covers both flags, so a console request with no emulator still gets its own session.
  bool in_terminal = (spec.creation_flags & CREATE_NEW_CONSOLE) && terminal_;
  bool detached = spec.creation_flags & (CREATE_NO_WINDOW | CREATE_NEW_CONSOLE);
  if (in_terminal) {
    argv.push_back(terminal_->string());
    argv.push_back("-e");
  }
  argv.push_back(spec.program.string());
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  // With an emulator argv is {emulator, -e, program, args...} and the emulator is executed;
  // posix_spawn does not search PATH, so the path is used as given.
  std::string executable = argv.front();
  auto env = merged_environment(spec.env);

  Pipes pipes;
  // Only piped streams get a pipe; O_CLOEXEC keeps every end out of the child except those dup2
  // copies onto 0, 1 or 2, which lose the flag.
  for (auto [mode, ends] : {std::pair{spec.stdin_mode, pipes.in}, std::pair{spec.stdout_mode, pipes.out},
                            std::pair{spec.stderr_mode, pipes.err}})
    if (mode == Stdio::Piped && ::pipe2(ends, O_CLOEXEC) < 0)
      return fail(system_error("pipe", errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);

  if (!spec.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir.c_str());
  // Inherit adds no action, so the child keeps the parent's descriptor; Null opens /dev/null in
  // the child with the given access.
  auto route = [&](Stdio mode, int target, int pipe_end, int null_flags) {
    if (mode == Stdio::Piped) posix_spawn_file_actions_adddup2(&actions, pipe_end, target);
    if (mode == Stdio::Null) posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
  };
  // A detached child must not read from the terminal it left behind.
  Stdio stdin_mode = (detached && spec.stdin_mode == Stdio::Inherit) ? Stdio::Null : spec.stdin_mode;
  route(stdin_mode, STDIN_FILENO, pipes.in[0], O_RDONLY);
  route(spec.stdout_mode, STDOUT_FILENO, pipes.out[1], O_WRONLY);
  route(spec.stderr_mode, STDERR_FILENO, pipes.err[1], O_WRONLY);

  // The child starts with no blocked signal and SIGPIPE at its default,
  // whatever the spawning thread had.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // POSIX_SPAWN_SETSID puts a detached child in a new session with no controlling terminal.
  if (detached) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  auto argv_ptrs = pointers(argv);
  auto env_ptrs = pointers(env);
  pid_t pid = 0;
  // posix_spawn returns the error number rather than setting errno; on failure Pipes closes every
  // end.
  int error = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, argv_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error) return fail(system_error("posix_spawn", error));

  auto child = std::make_unique<PosixChild>(pid, pipes.in[1], pipes.out[0], pipes.err[0]);
  // Clearing the handed-on ends leaves Pipes to close only the child's ends; a write end kept open
  // here would stop drain from ever seeing end-of-file.
  pipes.in[1] = pipes.out[0] = pipes.err[0] = -1;
  return std::unique_ptr<Child>(std::move(child));
}

}  // namespace plenovar::platform
