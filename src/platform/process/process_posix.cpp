/*
 * Starts child processes with fork and execve and wraps each in a PosixChild that waits for it,
 * kills it, writes its input and drains its output. spawn builds the argv list (with a terminal
 * emulator in front for CREATE_NEW_CONSOLE), the merged environment and the pipes, then records in
 * a ChildPlan everything the child will do. It forks either on the calling thread or, for children
 * that must die with this process, on the launcher's LastingThread. A child that fails before
 * execve sends its errno back through a close-on-exec pipe, which the parent reads until end of
 * file. A handle dropped before its child was reaped passes the pid to the shared ChildReaper.
 */
#include "platform/process/process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/process/child_reaper_posix.h"

// The current process environment, read by merged_environment as the base of each child's
// environment.
extern char** environ;

namespace plenovar::platform {

namespace fs = std::filesystem;

namespace {

// Joins a call name and an errno text, such as "kill: No such process" for ESRCH.
std::string system_error(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Sets the descriptor to -1 after closing it, so a second call, or a destructor after a handover,
// does nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Holds a started child: its pid, the parent's ends of its pipes (-1 where a stream was not piped)
// and, once it is reaped, how it ended. The mutex guards that reaped state, because after a reap
// the pid may be reused and must not be waited on or signalled again.
class PosixChild : public Child {
 public:
  PosixChild(pid_t pid, int stdin_fd, int stdout_fd, int stderr_fd, std::size_t kept_output_bytes,
             std::shared_ptr<ChildReaper> reaper)
      : pid_(pid),
        stdin_fd_(stdin_fd),
        stdout_fd_(stdout_fd),
        stderr_fd_(stderr_fd),
        kept_output_bytes_(kept_output_bytes),
        reaper_(std::move(reaper)) {}

  // Closes the pipe ends first, so a child blocked on them sees end of file or a broken pipe. A
  // child not yet reaped is tried once without blocking; if it still runs, its pid goes to the
  // reaper, which waits for it later.
  ~PosixChild() override {
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    close_fd(stderr_fd_);
    std::lock_guard lock(mutex_);
    if (ended_) return;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    reaper_->adopt(pid_);
  }

  int id() const override { return pid_; }

  Result<std::optional<int>> try_wait() override {
    std::lock_guard lock(mutex_);
    // A child already reaped cannot be waited on again, because waitpid would fail, so the
    // recorded code is returned instead.
    if (ended_) return exit_code_;
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got < 0) return fail(system_error("waitpid", errno));
    // Zero means the child exists but has not ended yet.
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
    // Blocks SIGPIPE on this thread only, so the write gets EPIPE instead; other threads keep
    // their masks.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    int error = 0;
    std::size_t written = 0;
    while (written < bytes.size()) {
      ssize_t n = ::write(stdin_fd_, bytes.data() + written, bytes.size() - written);
      if (n < 0) {
        // Retries a write that was interrupted before it wrote anything; after a short write the
        // loop goes on from where it stopped.
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    // The SIGPIPE raised by the failed write stays pending on this thread. It is taken off here
    // with a zero timeout, so restoring the old mask cannot deliver it.
    if (error == EPIPE) {
      timespec none{};
      sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    close_fd(stdin_fd_);
    if (error) return fail(system_error("write", error));
    return {};
  }

  Result<ProcessOutput> wait_with_output() override {
    // Closes the input first, so a child that reads to the end of its input can finish instead of
    // waiting for more while this side waits for it.
    close_fd(stdin_fd_);
    ProcessOutput output;
    if (auto read = drain(output); !read) return fail(read.error());
    int status = 0;
    pid_t got;
    // Blocks until the child ends and retries on interrupts.
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    // A failure while the child is already marked ended means try_wait reaped it first, so its
    // recorded code is used.
    if (got < 0) {
      if (!ended_) return fail(system_error("waitpid", errno));
    } else {
      record_end(status);
    }
    // An end by a signal carries no exit code here, while try_wait reports it as 128 plus the
    // signal number.
    output.exit_code = signalled_ ? std::nullopt : exit_code_;
    return output;
  }

 private:
  // Runs with the mutex held, so try_wait and the destructor see the end together with its code.
  // For example, SIGKILL (signal 9) gives 137.
  void record_end(int status) {
    ended_ = true;
    signalled_ = WIFSIGNALED(status);
    // A child ended by a signal reports the shell's 128 + signal number.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Reads both output pipes to their end together, so neither can fill up
  // while the other is waited on.
  Status drain(ProcessOutput& output) {
    char buffer[16384];
    // Rebuilds the poll set each round from the descriptors still open, so a closed stream drops
    // out. The loop ends when both streams are closed or were never piped.
    while (stdout_fd_ >= 0 || stderr_fd_ >= 0) {
      pollfd fds[2];
      nfds_t count = 0;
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
      // Waits without a timeout. A hang-up or an error also sets revents; the read that follows
      // then returns 0 or fails, and that stream is closed.
      if (::poll(fds, count, -1) < 0) {
        if (errno == EINTR) continue;
        return fail(system_error("poll", errno));
      }
      for (nfds_t i = 0; i < count; ++i) {
        if (!fds[i].revents) continue;
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          // Reads everything, even past the kept limit, so the child never blocks on a full pipe.
          // For example, with 10 bytes kept, a sink holding 8 and 5 bytes read, 2 bytes are
          // appended.
          keep_output(*sinks[i], buffer, static_cast<std::size_t>(n), kept_output_bytes_);
        } else if (n == 0 || errno != EINTR) {
          // End of file, or a read error other than an interrupt, closes the stream; after an
          // interrupted read the stream is simply polled again.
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
  std::size_t kept_output_bytes_;
  std::shared_ptr<ChildReaper> reaper_;
  std::mutex mutex_;
  bool ended_ = false;
  bool signalled_ = false;
  std::optional<int> exit_code_;
};

// File descriptors of the parent that the spawn step needs, closed on every
// way out.
struct Pipes {
  // Each pair holds the read end at index 0 and the write end at index 1, and stays -1 where no
  // pipe was made.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // Carries the child's errno when it fails before execve.
  int exec_error[2] = {-1, -1};
  // spawn sets to -1 every descriptor it hands on, so only the rest are closed here, the child's
  // own pipe ends included.
  ~Pipes() {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1], &exec_error[0],
                    &exec_error[1]})
      close_fd(*fd);
  }
};

// Keeps each inherited "NAME=value" entry whose name is not among the additions, then appends the
// additions in their order. For example, an addition named PATH drops "PATH=/usr/bin" but keeps
// "PATHEXT=x", because the character right after the name must be '='.
std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : additions)
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
        replaced = true;
    if (!replaced) env.emplace_back(text);
  }
  for (const auto& [name, value] : additions) env.push_back(name + "=" + value);
  return env;
}

// Points into the strings' own buffers, so the strings must outlive the result; the closing null
// pointer ends the list, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// One standard stream of the child: a pipe end, the null device, or left
// as inherited.
struct StreamRoute {
  // target is the child's descriptor number (0, 1 or 2), pipe_end is the child's end of the
  // stream's pipe, and null_flags is the mode the null device is opened in.
  Stdio mode = Stdio::Inherit;
  int target = -1;
  int pipe_end = -1;
  int null_flags = O_RDONLY;
};

// Everything the child does between fork and execve, prepared beforehand:
// after a fork in a threaded process only async-signal-safe calls are sound.
struct ChildPlan {
  // Every pointer here refers to spawn's locals, which stay alive across the fork.
  const char* executable = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* working_dir = nullptr;
  bool new_session = false;
  bool ends_with_parent = false;
  // The parent's pid, taken before the fork and compared in the child with getppid.
  pid_t parent = 0;
  StreamRoute streams[3];
  int exec_error = -1;  // write end; closed by a successful execve
};

// Uses _exit so the child skips the atexit handlers and stdio buffers it inherited from the
// parent; 127 is the status of a child that never ran its program.
[[noreturn]] void report_and_exit(int fd, int error) {
  (void)!::write(fd, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] void become_child(const ChildPlan& plan) {
  // setsid drops the controlling terminal, so the child no longer gets that terminal's hang-up and
  // job-control signals.
  if (plan.new_session) ::setsid();
  if (plan.ends_with_parent) {
    // Asks for the death signal before anything else that could fail; a failure is reported the
    // same way as an exec error.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0) report_and_exit(plan.exec_error, errno);
    // The parent may have ended before the signal was asked for.
    if (::getppid() != plan.parent) ::_exit(127);
  }
  // chdir runs before execve, so a relative program path is resolved from the new working folder.
  if (plan.working_dir && ::chdir(plan.working_dir) < 0) report_and_exit(plan.exec_error, errno);
  for (const auto& stream : plan.streams) {
    if (stream.mode == Stdio::Inherit) continue;
    int source = stream.pipe_end;
    // Opens the null device close-on-exec, so only its copy on the target survives execve.
    if (stream.mode == Stdio::Null) source = ::open("/dev/null", stream.null_flags | O_CLOEXEC);
    if (source < 0) report_and_exit(plan.exec_error, errno);
    // dup2 onto itself would keep the close-on-exec flag.
    int moved = source == stream.target ? ::fcntl(source, F_SETFD, 0) : ::dup2(source, stream.target);
    if (moved < 0) report_and_exit(plan.exec_error, errno);
  }
  // The child starts with no blocked signal and SIGPIPE at its default,
  // whatever the spawning thread had.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &default_action, nullptr);
  ::execve(plan.executable, plan.argv, plan.envp);
  // Reached only when execve failed; its errno goes to the parent.
  report_and_exit(plan.exec_error, errno);
}

// Forks and executes the plan; the error of a child that could not get as
// far as execve comes back through the plan's error pipe.
// Closes the plan's write end of the error pipe in every case.
Result<pid_t> fork_and_exec(const ChildPlan& plan, int exec_error_read) {
  pid_t pid = ::fork();
  // Keeps errno at once, before close can change it.
  int fork_error = errno;
  // become_child never returns.
  if (pid == 0) become_child(plan);
  ::close(plan.exec_error);
  if (pid < 0) return fail(system_error("fork", fork_error));
  int error = 0;
  ssize_t got;
  // The parent's copy of the write end is closed above, so once the child's copy closes at execve
  // or at _exit the read returns 0. With that copy still open, the read would never end.
  while ((got = ::read(exec_error_read, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got <= 0) return pid;  // execve closed the pipe: the program runs
  // A child that failed has already called _exit; waiting for it here reaps it, so no zombie is
  // left.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return fail(system_error("exec", error));
}

struct TerminalCandidate {
  std::string_view name;
  std::vector<std::string> before_command;
};

// The emulators a Linux desktop commonly has, each with the arguments after
// which it runs the rest of its command line as one argv list.
const std::vector<TerminalCandidate>& terminal_candidates() {
  // Built once, on first use. The order is the search order, and the first name found on PATH is
  // used; kitty and foot take the command directly, with no separator argument.
  static const std::vector<TerminalCandidate> candidates = {
      {"x-terminal-emulator", {"-e"}}, {"gnome-terminal", {"--"}}, {"konsole", {"-e"}},
      {"xfce4-terminal", {"-x"}},      {"mate-terminal", {"-x"}},  {"terminator", {"-x"}},
      {"alacritty", {"-e"}},           {"kitty", {}},              {"foot", {}},
      {"xterm", {"-e"}},
  };
  return candidates;
}

}  // namespace

// One thread that runs its callers' jobs, one at a time, until it is
// destroyed.
class LastingThread {
 public:
  // The thread starts in the constructor. Every member it uses is declared before thread_, so all
  // of them are set up before it runs.
  LastingThread() : thread_([this] { loop(); }) {}
  // Jobs still queued at destruction are run before the thread returns, because loop exits only on
  // an empty queue.
  ~LastingThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  template <class Job>
  auto run(Job job) -> decltype(job()) {
    // run blocks on the future, so the queued lambda may refer to the task on this stack frame; an
    // exception from the job comes back through result.get().
    std::packaged_task<decltype(job())()> task(std::move(job));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back([&task] { task(); });
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  void loop() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        // Wakes on a new job or on stop, and returns only once stop is set and the queue is empty.
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs the job outside the lock, so callers can queue more jobs while it runs.
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// Tries each PATH entry in order and returns the first candidate this process may execute; empty
// entries are skipped. For example, with "/usr/bin::/bin" it tries /usr/bin/name, then /bin/name.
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

std::optional<Terminal> find_terminal() {
  // Without an X or Wayland display, no emulator could show a window.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return std::nullopt;
  for (const auto& candidate : terminal_candidates())
    if (auto program = find_on_path(candidate.name)) return Terminal{*program, candidate.before_command};
  return std::nullopt;
}

std::unique_ptr<ProcessLauncher> make_process_launcher() {
  return std::make_unique<PosixProcessLauncher>();
}

PosixProcessLauncher::PosixProcessLauncher() = default;
PosixProcessLauncher::~PosixProcessLauncher() = default;

Result<std::unique_ptr<Child>> PosixProcessLauncher::spawn(const ProcessSpec& spec) {
  std::vector<std::string> argv;
  // For example, with CREATE_NEW_CONSOLE and gnome-terminal found, argv becomes the terminal's
  // path, "--", the program and then the args, and the terminal is what execve runs.
  if (spec.creation_flags & CREATE_NEW_CONSOLE) {
    auto terminal = find_terminal();
    if (!terminal) return fail("no terminal emulator to show the process in");
    argv.push_back(terminal->program.string());
    argv.insert(argv.end(), terminal->before_command.begin(), terminal->before_command.end());
  }
  argv.push_back(spec.program.string());
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  auto env = merged_environment(spec.env);
  // Either flag starts the child in a session of its own.
  bool detached = spec.creation_flags & (CREATE_NO_WINDOW | CREATE_NEW_CONSOLE);

  Pipes pipes;
  // Makes each pipe close-on-exec, so every end closes at execve in the child unless become_child
  // copied it onto 0, 1 or 2.
  for (auto [mode, ends] : {std::pair{spec.stdin_mode, pipes.in}, std::pair{spec.stdout_mode, pipes.out},
                            std::pair{spec.stderr_mode, pipes.err}})
    if (mode == Stdio::Piped && ::pipe2(ends, O_CLOEXEC) < 0)
      return fail(system_error("pipe", errno));
  if (::pipe2(pipes.exec_error, O_CLOEXEC) < 0) return fail(system_error("pipe", errno));

  auto argv_ptrs = pointers(argv);
  auto env_ptrs = pointers(env);
  ChildPlan plan;
  // execve does not search PATH, so the program, or the terminal found, must be given as a path.
  plan.executable = argv.front().c_str();
  plan.argv = argv_ptrs.data();
  plan.envp = env_ptrs.data();
  if (!spec.working_dir.empty()) plan.working_dir = spec.working_dir.c_str();
  plan.new_session = detached;
  plan.ends_with_parent = spec.ends_with_this_process;
  plan.parent = ::getpid();
  // A detached child must not read from the terminal it left behind.
  Stdio stdin_mode = (detached && spec.stdin_mode == Stdio::Inherit) ? Stdio::Null : spec.stdin_mode;
  plan.streams[0] = {stdin_mode, STDIN_FILENO, pipes.in[0], O_RDONLY};
  plan.streams[1] = {spec.stdout_mode, STDOUT_FILENO, pipes.out[1], O_WRONLY};
  plan.streams[2] = {spec.stderr_mode, STDERR_FILENO, pipes.err[1], O_WRONLY};
  plan.exec_error = pipes.exec_error[1];

  // Makes the reaper once and shares it. Each child keeps a reference, so the reaper outlives the
  // launcher while children remain; starting its thread can throw std::system_error.
  std::shared_ptr<ChildReaper> reaper;
  try {
    std::lock_guard lock(mutex_);
    if (!reaper_) reaper_ = std::make_shared<ChildReaper>();
    reaper = reaper_;
  } catch (const std::system_error& e) {
    return fail(std::string("cannot start the launcher's thread: ") + e.what());
  }

  Result<pid_t> pid = fail("not started");
  if (spec.ends_with_this_process) {
    LastingThread* lasting = nullptr;
    try {
      std::lock_guard lock(mutex_);
      if (!lasting_) lasting_ = std::make_unique<LastingThread>();
      lasting = lasting_.get();
    } catch (const std::system_error& e) {
      return fail(std::string("cannot start the launcher's thread: ") + e.what());
    }
    // The lambda captures by reference, and run waits for it, so plan and pipes stay valid while
    // it runs.
    pid = lasting->run([&] { return fork_and_exec(plan, pipes.exec_error[0]); });
  } else {
    pid = fork_and_exec(plan, pipes.exec_error[0]);
  }
  pipes.exec_error[1] = -1;  // closed by fork_and_exec
  if (!pid) return fail(pid.error());

  auto child = std::make_unique<PosixChild>(*pid, pipes.in[1], pipes.out[0], pipes.err[0],
                                             spec.kept_output_bytes, std::move(reaper));
  // These ends now belong to the child object. The child's ends are closed when pipes goes out of
  // scope, so the parent holds no write end of the output pipes and drain sees end of file when
  // the child ends.
  pipes.in[1] = pipes.out[0] = pipes.err[0] = -1;
  return std::unique_ptr<Child>(std::move(child));
}

}  // namespace plenovar::platform
