// What the shell is built from: the compiled configuration, the page store
// and the permission table, plus the system's handlers and managed state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shell/page_source.h"
#include "shell/shell.h"

namespace plenovar::shell {

struct PermissionTable;

struct Icon {
  std::span<const std::uint8_t> rgba;  // lent, not copied
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppContext {
  std::string identifier;
  // Windows the shell creates by itself when the event loop is ready.
  std::vector<WindowSpec> windows;
  std::string content_security_policy;
  Icon default_icon;
  std::shared_ptr<const PageSource> pages;
  std::shared_ptr<const PermissionTable> permissions;
};

struct AppBuilder {
  ManagedState states;
  CommandHandler command_handler;
  WindowEventHandler window_event_handler;
  SetupStep setup;
};

// A built application whose event loop has not run yet.
class Application : public App {
 public:
  // Runs the event loop on the calling (main) thread until the process ends;
  // returns the exit code.
  virtual int run() = 0;
};

}  // namespace plenovar::shell
