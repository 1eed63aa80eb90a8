/*
 * Starts child processes with CreateProcessW and wraps each in a Win32Child that owns the process
 * handle and the parent's pipe ends. spawn builds the command line and, when variables are added,
 * a full sorted environment block. It prepares each standard handle as an inheritable copy of this
 * process's own handle, the null device or one end of a pipe, and an attribute list limits
 * inheritance to exactly those handles. Children that must end with this process are created
 * suspended, put in a job that kills its members when the job closes, and then resumed.
 * OwnedHandle closes every handle on each way out, failures included.
 */
#include "platform/process/process_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text/win32_text.h"
#include "platform/process/windows_command_line.h"

namespace plenovar::platform {

namespace {

// Owns one handle and closes it once. INVALID_HANDLE_VALUE is stored as null, so the bool test
// covers both ways Windows marks a missing handle.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~OwnedHandle() { reset(); }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_) ::CloseHandle(handle_);
    handle_ = nullptr;
  }
  // Gives up ownership without closing the handle.
  HANDLE release() { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_ = nullptr;
};

// Reads a pipe to its end, keeping its first `kept` bytes.
Status read_to_end(HANDLE pipe, std::string& sink, std::size_t kept) {
  char buffer[16384];
  while (true) {
    DWORD got = 0;
    // ERROR_BROKEN_PIPE is how an anonymous pipe reports that every write end has closed: the
    // normal end, not a failure.
    if (!::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr)) {
      DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE) return {};
      return fail(win32_error("ReadFile", error));
    }
    if (got == 0) return {};
    // Reading goes on past the kept limit, so the child never blocks on a full pipe.
    keep_output(sink, buffer, got, kept);
  }
}

// Windows has no signals, so every end yields an exit code; the process handle keeps that code
// readable after the child ends.
class Win32Child : public Child {
 public:
  Win32Child(OwnedHandle process, DWORD id, OwnedHandle stdin_pipe, OwnedHandle stdout_pipe,
             OwnedHandle stderr_pipe, std::size_t kept_output_bytes)
      : process_(std::move(process)),
        id_(id),
        stdin_(std::move(stdin_pipe)),
        stdout_(std::move(stdout_pipe)),
        stderr_(std::move(stderr_pipe)),
        kept_output_bytes_(kept_output_bytes) {}

  int id() const override { return static_cast<int>(id_); }

  Result<std::optional<int>> try_wait() override {
    // A zero timeout makes the wait a poll, where signalled means ended.
    DWORD state = ::WaitForSingleObject(process_.get(), 0);
    if (state == WAIT_TIMEOUT) return std::optional<int>{};
    if (state != WAIT_OBJECT_0) return fail(win32_error("WaitForSingleObject", ::GetLastError()));
    return exit_code();
  }

  Status kill() override {
    // The handle keeps the process object, so its id cannot have passed to
    // another process; an ended child is reported as the POSIX side does.
    if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0)
      return fail("the process has already ended");
    // The child ends with exit code 1, which try_wait and wait_with_output then report.
    if (!::TerminateProcess(process_.get(), 1))
      return fail(win32_error("TerminateProcess", ::GetLastError()));
    return {};
  }

  bool has_stdin_pipe() const override { return static_cast<bool>(stdin_); }

  Status write_stdin_and_close(std::string_view bytes) override {
    if (!stdin_) return fail("the process has no input pipe");
    // Moves the pipe into a local, so it closes on every way out, a failed write included, and
    // has_stdin_pipe is false afterwards.
    OwnedHandle pipe = std::move(stdin_);
    while (!bytes.empty()) {
      // Chunks of at most 1 MiB fit the DWORD length; a short write leaves the rest for the next
      // round.
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
      DWORD written = 0;
      if (!::WriteFile(pipe.get(), bytes.data(), chunk, &written, nullptr))
        return fail(win32_error("WriteFile", ::GetLastError()));
      bytes.remove_prefix(written);
    }
    return {};
  }

  Result<ProcessOutput> wait_with_output() override {
    // Closes the input first, so a child that reads to the end of its input can finish.
    stdin_.reset();
    ProcessOutput output;
    if (auto read = drain(output); !read) return fail(read.error());
    // The output pipes reach end of file when the child closes them, which may be before it ends,
    // so the process is still waited on.
    if (::WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0)
      return fail(win32_error("WaitForSingleObject", ::GetLastError()));
    auto code = exit_code();
    if (!code) return fail(code.error());
    output.exit_code = *code;
    return output;
  }

 private:
  // Asked only after a wait has shown that the process ended, so the code read is its final one.
  Result<std::optional<int>> exit_code() {
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code))
      return fail(win32_error("GetExitCodeProcess", ::GetLastError()));
    return std::optional<int>(static_cast<int>(code));
  }

  // Reads both output pipes to their end together, so neither can fill up
  // while the other is waited on. Anonymous pipes cannot be waited on
  // together, so with both piped the error pipe is read on a thread of its
  // own for the length of the wait.
  Status drain(ProcessOutput& output) {
    // Moves both handles out, so the pipes close after the drain and a second call finds none.
    OwnedHandle out = std::move(stdout_);
    OwnedHandle err = std::move(stderr_);
    if (out && err) {
      Status error_read;
      std::thread reader;
      try {
        // The thread captures by reference; the join below comes before any of those locals go
        // away.
        reader = std::thread([&] { error_read = read_to_end(err.get(), output.stderr_text, kept_output_bytes_); });
      } catch (const std::system_error& e) {
        return fail(std::string("cannot start the error pipe's reader: ") + e.what());
      }
      Status read = read_to_end(out.get(), output.stdout_text, kept_output_bytes_);
      // Joins before either result is looked at, so a failure on standard output still waits for
      // the reader. A standard output error takes precedence over one from the error pipe.
      reader.join();
      if (!read) return read;
      return error_read;
    }
    if (out) return read_to_end(out.get(), output.stdout_text, kept_output_bytes_);
    if (err) return read_to_end(err.get(), output.stderr_text, kept_output_bytes_);
    return {};
  }

  OwnedHandle process_;
  DWORD id_;
  OwnedHandle stdin_;
  OwnedHandle stdout_;
  OwnedHandle stderr_;
  std::size_t kept_output_bytes_;
};

// The handles a child is started with: one per standard stream (or none),
// held open until the child has them, and the parent's ends of the pipes.
struct ChildStreams {
  // A child end stays null where the stream is inherited from a process that has no such handle.
  // The child ends close when this struct goes, after CreateProcessW has given the child its
  // copies.
  OwnedHandle child_ends[3];
  OwnedHandle parent_stdin;
  OwnedHandle parent_stdout;
  OwnedHandle parent_stderr;
};

Result<OwnedHandle> open_null_device(bool for_reading) {
  // Made inheritable so it can pass to the child; the attribute list still decides which handles
  // go.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE handle = ::CreateFileW(L"NUL", for_reading ? GENERIC_READ : GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(win32_error("CreateFileW NUL", ::GetLastError()));
  return OwnedHandle(handle);
}

// A copy of this process's own standard handle that the child may inherit;
// none when this process has none (a program without a console).
Result<OwnedHandle> inheritable_own_handle(DWORD which) {
  // Null and INVALID_HANDLE_VALUE both mean there is no handle, and the child then gets none.
  HANDLE own = ::GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return OwnedHandle();
  HANDLE copy = nullptr;
  HANDLE self = ::GetCurrentProcess();
  // Hands over a duplicate marked inheritable, because this process's own handle may not be
  // inheritable.
  if (!::DuplicateHandle(self, own, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return fail(win32_error("DuplicateHandle", ::GetLastError()));
  return OwnedHandle(copy);
}

// A pipe whose child end alone is inheritable.
Status make_pipe(bool child_reads, OwnedHandle& child_end, OwnedHandle& parent_end) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // With no security attributes neither end is inheritable, and only the child's end is marked
  // below, so the parent's end never reaches the child. A size of 0 asks for the default buffer.
  if (!::CreatePipe(&read, &write, nullptr, 0)) return fail(win32_error("CreatePipe", ::GetLastError()));
  OwnedHandle read_end(read);
  OwnedHandle write_end(write);
  // For example, the child reads its standard input, so it gets the read end and the parent keeps
  // the write end.
  child_end = std::move(child_reads ? read_end : write_end);
  parent_end = std::move(child_reads ? write_end : read_end);
  // If this fails, both ends are already held by the caller's OwnedHandles and close with them.
  if (!::SetHandleInformation(child_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    return fail(win32_error("SetHandleInformation", ::GetLastError()));
  return {};
}

Result<ChildStreams> prepare_streams(const ProcessSpec& spec) {
  ChildStreams streams;
  const Stdio modes[3] = {spec.stdin_mode, spec.stdout_mode, spec.stderr_mode};
  const DWORD own[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  OwnedHandle* parent_ends[3] = {&streams.parent_stdin, &streams.parent_stdout,
                                 &streams.parent_stderr};
  for (int i = 0; i < 3; ++i) {
    // Only standard input is read by the child; output and error are written by it.
    bool child_reads = i == 0;
    switch (modes[i]) {
      case Stdio::Inherit: {
        auto handle = inheritable_own_handle(own[i]);
        if (!handle) return fail(handle.error());
        streams.child_ends[i] = std::move(*handle);
        break;
      }
      case Stdio::Null: {
        auto handle = open_null_device(child_reads);
        if (!handle) return fail(handle.error());
        streams.child_ends[i] = std::move(*handle);
        break;
      }
      case Stdio::Piped:
        if (auto made = make_pipe(child_reads, streams.child_ends[i], *parent_ends[i]); !made)
          return fail(made.error());
        break;
    }
  }
  return streams;
}

// The child's environment block: this process's variables, with those the
// launch sets replaced (names compare without regard to case, as Windows
// does), sorted as Windows keeps them. Empty when the launch sets none: the
// child then inherits the environment as it is.
Result<std::wstring> environment_block(const ProcessSpec& spec) {
  // An empty result makes spawn pass no block, so the child inherits this environment unchanged.
  if (spec.env.empty()) return std::wstring();
  std::vector<std::pair<std::wstring, std::wstring>> additions;
  for (const auto& [name, value] : spec.env) {
    auto wide_name = wide_from_utf8(name);
    if (!wide_name) return fail(wide_name.error());
    auto wide_value = wide_from_utf8(value);
    if (!wide_value) return fail(wide_value.error());
    // A name with '=' or NUL, or a value with NUL, would break the "name=value\0" layout of the
    // block.
    if (wide_name->empty() || wide_name->find(L'=') != std::wstring::npos ||
        wide_name->find(L'\0') != std::wstring::npos || wide_value->find(L'\0') != std::wstring::npos)
      return fail("not an environment variable: " + name);
    additions.emplace_back(std::move(*wide_name), std::move(*wide_value));
  }
  // Compares ordinally and ignores case, so "Path" and "PATH" name one variable.
  auto same_name = [](std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
  };
  std::vector<std::wstring> entries;
  wchar_t* inherited = ::GetEnvironmentStringsW();
  // The inherited block is a run of NUL-terminated entries, ended by an empty one.
  for (const wchar_t* entry = inherited; entry && *entry; entry += std::wcslen(entry) + 1) {
    std::wstring_view text(entry);
    // Entries such as "=C:=C:\work" keep the current folder of each drive;
    // their name starts after the first character.
    auto equals = text.find(L'=', 1);
    // An entry with no '=' after its first character counts wholly as its name.
    auto name = text.substr(0, equals);
    bool replaced = std::any_of(additions.begin(), additions.end(),
                                [&](const auto& added) { return same_name(added.first, name); });
    if (!replaced) entries.emplace_back(text);
  }
  if (inherited) ::FreeEnvironmentStringsW(inherited);
  for (const auto& [name, value] : additions) entries.push_back(name + L"=" + value);
  // The sort is stable, so entries whose names compare equal keep their order; names end at the
  // first '=' after the first character, as above.
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    auto name_a = std::wstring_view(a).substr(0, a.find(L'=', 1));
    auto name_b = std::wstring_view(b).substr(0, b.find(L'=', 1));
    return ::CompareStringOrdinal(name_a.data(), static_cast<int>(name_a.size()), name_b.data(),
                                  static_cast<int>(name_b.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block += L'\0';
  }
  // The extra NUL ends the block, as in "A=1\0B=2\0\0".
  block += L'\0';
  return block;
}

// The attribute list that limits inheritance to the given handles.
class InheritedHandleList {
 public:
  // Keeps the handle array here for the list's whole life, because the attribute list refers to
  // the array rather than copying it.
  explicit InheritedHandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  ~InheritedHandleList() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritedHandleList(const InheritedHandleList&) = delete;
  InheritedHandleList& operator=(const InheritedHandleList&) = delete;

  Result<LPPROC_THREAD_ATTRIBUTE_LIST> build() {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size))
      return fail(win32_error("InitializeProcThreadAttributeList", ::GetLastError()));
    // Set only after a successful initialisation, so the destructor deletes only a list that was
    // initialised.
    list_ = list;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      return fail(win32_error("UpdateProcThreadAttribute", ::GetLastError()));
    return list;
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::unique_ptr<ProcessLauncher> make_process_launcher() {
  return std::make_unique<Win32ProcessLauncher>();
}

Win32ProcessLauncher::Win32ProcessLauncher() = default;

// Closing the job handle kills the children still in the job when it is the last handle to it,
// which is why the handle is kept until the launcher ends.
Win32ProcessLauncher::~Win32ProcessLauncher() {
  if (ending_job_) ::CloseHandle(ending_job_);
}

// Makes the job once, on first need, under the mutex; later calls return the same job.
Result<void*> Win32ProcessLauncher::ending_job() {
  std::lock_guard lock(mutex_);
  if (ending_job_) return ending_job_;
  OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return fail(win32_error("CreateJobObjectW", ::GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // If setting the limit fails, the OwnedHandle closes the job, and a later call tries again.
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits))
    return fail(win32_error("SetInformationJobObject", ::GetLastError()));
  ending_job_ = job.release();  // kept until the launcher ends
  return ending_job_;
}

Result<std::unique_ptr<Child>> Win32ProcessLauncher::spawn(const ProcessSpec& spec) {
  // Builds the line from the program and the arguments; any failure ends the spawn before a handle
  // is made.
  auto line_utf8 = windows_command_line(utf8_from_wide(spec.program.native()), spec.args);
  if (!line_utf8) return fail(line_utf8.error());
  auto command_line = wide_from_utf8(*line_utf8);
  if (!command_line) return fail(command_line.error());
  auto environment = environment_block(spec);
  if (!environment) return fail(environment.error());

  // Only a new console with all three streams inherited lets the child use that console's own
  // handles; any other mix passes all three handles explicitly.
  bool own_console = (spec.creation_flags & CREATE_NEW_CONSOLE) && spec.stdin_mode == Stdio::Inherit &&
                     spec.stdout_mode == Stdio::Inherit && spec.stderr_mode == Stdio::Inherit;
  ChildStreams streams;
  if (!own_console) {
    auto prepared = prepare_streams(spec);
    if (!prepared) return fail(prepared.error());
    streams = std::move(*prepared);
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  std::vector<HANDLE> inherited;
  if (!own_console) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams.child_ends[0].get();
    startup.StartupInfo.hStdOutput = streams.child_ends[1].get();
    startup.StartupInfo.hStdError = streams.child_ends[2].get();
    // Lists each handle once and leaves out null handles. With none listed, inheritance is
    // switched off and no attribute list is built.
    for (const auto& handle : streams.child_ends)
      if (handle && std::find(inherited.begin(), inherited.end(), handle.get()) == inherited.end())
        inherited.push_back(handle.get());
  }
  // Declared outside the branch, so the list outlives CreateProcessW.
  InheritedHandleList handle_list(inherited);
  // Passes the caller's CREATE_NO_WINDOW or CREATE_NEW_CONSOLE straight through;
  // CREATE_UNICODE_ENVIRONMENT matches the wide block.
  DWORD flags = spec.creation_flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  if (!inherited.empty()) {
    auto list = handle_list.build();
    if (!list) return fail(list.error());
    startup.lpAttributeList = *list;
  }

  HANDLE job = nullptr;
  if (spec.ends_with_this_process) {
    auto made = ending_job();
    if (!made) return fail(made.error());
    job = *made;
    // Suspended until it is in the job, so not even its first instruction
    // runs outside it.
    flags |= CREATE_SUSPENDED;
  }

  const std::wstring& program = spec.program.native();
  const std::wstring& working_dir = spec.working_dir.native();
  PROCESS_INFORMATION created{};
  // CreateProcessW may write into the command line, hence the mutable buffer.
  if (!::CreateProcessW(program.c_str(), command_line->data(), nullptr, nullptr, !inherited.empty(),
                        flags, environment->empty() ? nullptr : environment->data(),
                        working_dir.empty() ? nullptr : working_dir.c_str(), &startup.StartupInfo,
                        &created))
    return fail(win32_error("CreateProcessW", ::GetLastError()));
  // These handles close on every return below. The child ends in streams close at return too,
  // leaving the child as their only holder, so reads see a broken pipe when the child ends.
  OwnedHandle process(created.hProcess);
  OwnedHandle thread(created.hThread);
  if (job) {
    // A child that cannot join the job is terminated while still suspended, so it never runs
    // outside the job.
    if (!::AssignProcessToJobObject(job, process.get())) {
      DWORD error = ::GetLastError();
      ::TerminateProcess(process.get(), 1);
      return fail(win32_error("AssignProcessToJobObject", error));
    }
    // ResumeThread returns the previous suspend count, or (DWORD)-1 on failure.
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      DWORD error = ::GetLastError();
      ::TerminateProcess(process.get(), 1);
      return fail(win32_error("ResumeThread", error));
    }
  }
  // Moves the parent's pipe ends into the child object; ends that were never made stay null, so
  // has_stdin_pipe and drain treat them as absent.
  return std::unique_ptr<Child>(std::make_unique<Win32Child>(
      std::move(process), created.dwProcessId, std::move(streams.parent_stdin),
      std::move(streams.parent_stdout), std::move(streams.parent_stderr), spec.kept_output_bytes));
}

}  // namespace plenovar::platform
