// The process layer on Windows: CreateProcessW with a command line built
// from the argv list (never through cmd.exe), the caller's creation flags
// as given, and an explicit list of the handles the child inherits.
//
// Standard streams: the null device ("NUL") for discarded ones, an
// anonymous pipe for piped ones, the parent's own handle for inherited
// ones. Only the child's ends are inheritable, and the handle-list
// attribute of STARTUPINFOEX names them, so that no other inheritable
// handle of this process (one another thread is creating at the same time
// included) leaks into the child.
//
// A child asked for with CREATE_NEW_CONSOLE and no stream redirected gets
// its streams from its new console, not from this process: that console is
// where its user reads and types.
//
// A child marked `ends_with_this_process` is placed in a job object that
// kills its members when its last handle closes; the launcher holds that
// handle until it is destroyed, and the system closes it when this process
// ends, however it ends.
#pragma once

#include <memory>
#include <mutex>

#include "platform/process/process.h"

namespace plenovar::platform {

class Win32ProcessLauncher : public ProcessLauncher {
 public:
  Win32ProcessLauncher();
  ~Win32ProcessLauncher() override;

  Result<std::unique_ptr<Child>> spawn(const ProcessSpec& spec) override;

 private:
  // The job of the children that end with this process, made at the first
  // use.
  Result<void*> ending_job();

  std::mutex mutex_;
  void* ending_job_ = nullptr;  // a HANDLE; no <windows.h> in this header
};

}  // namespace plenovar::platform
