// The window backend as a module of its own, loaded only when the program
// opens windows.
//
// Why a module: the GTK + WebKitGTK stack is the bulk of what a process of
// this program maps and relocates at start (tens of megabytes of resident
// pages before any work), and the window-less modes (`--prepare-runtime`,
// `--smoke-test`) need none of it and may run without a display. Linked into
// the executable, those libraries load before main runs; the only way for a
// mode not to load them is not to depend on them. So the executable holds
// the whole system but the backend, and the backend (build::kWindowModuleFile,
// "plenovar-cloud-gtk.so", beside the executable) carries the GTK and WebKit dependencies and is
// opened when the application is built. One executable still ships, and the
// install folder holds one file more.
//
// The boundary is one C entry that takes the builder and the context and
// hands back the application; both sides are built from the same tree and
// the entry refuses a module of another version, so their C++ types agree.
// The module keeps its own copies of the few shell and platform helpers it
// uses, hidden, and exports nothing else.
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"
#include "shell/app_context.h"

namespace plenovar::shell {

inline constexpr const char* kWindowModuleEntry = "plenovar_build_window_application";

using BuiltApplication = Result<std::unique_ptr<Application>>;

// What the module exports under kWindowModuleEntry. `version` is the
// caller's build version; a module of another version fails without
// touching the builder or the context.
using WindowModuleEntry = void (*)(const char* version, AppBuilder* builder, AppContext* context,
                                   BuiltApplication* built);

}  // namespace plenovar::shell
