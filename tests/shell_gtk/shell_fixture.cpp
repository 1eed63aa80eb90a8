/*
 * Gives shell tests a real GTK application. TestPages serves in-memory pages and their script
 * hashes, and StaticServer runs a Python file server as a child process on a loopback port to act
 * as a second origin. ShellTest copies its public fields into an application context when run() is
 * called, so they must be set before that. During the run, every command call is recorded under a
 * mutex and then handed to the test's hooks. calls() and calls_of() read the record afterwards or
 * from another thread.
 */
#include "shell_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "shell/gtk/gtk_app.h"

namespace plenovar::testing {

// The hashes are stored before the path is moved into files_, because the move would leave path
// empty. Adding a path again replaces both its bytes and its hashes.
void TestPages::add(std::string path, std::string bytes, std::vector<std::string> hashes) {
  if (!path.starts_with('/')) path.insert(0, "/");
  hashes_[path] = std::move(hashes);
  files_[std::move(path)] = std::move(bytes);
}

// The span points into the stored string, so it lasts only until that path is added again or the
// store is destroyed.
std::optional<std::span<const std::uint8_t>> TestPages::get(std::string_view path) const {
  auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(found->second.data()), found->second.size());
}

// The paths come out sorted, because std::map keeps its keys in order.
std::vector<std::string> TestPages::paths() const {
  std::vector<std::string> out;
  for (const auto& [path, _] : files_) out.push_back(path);
  return out;
}

// A page stored without hashes, or an unknown path, yields no hashes.
std::vector<std::string> TestPages::script_hashes(std::string_view html_path) const {
  auto found = hashes_.find(html_path);
  return found == hashes_.end() ? std::vector<std::string>{} : found->second;
}

// The 32-byte digest encodes to 44 base64 characters with one '=' of padding, so the result is 53
// characters long including the prefix and quotes. The hash is taken over the exact script bytes,
// so any change to whitespace changes it.
std::string script_hash(std::string_view script) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  char* encoded = g_base64_encode(digest, sizeof digest);
  std::string out = "'sha256-" + std::string(encoded) + "'";
  g_free(encoded);
  return out;
}

// Grants are appended, so several calls for one command add up rather than replace each other.
void grant_local(shell::PermissionTable& table, const std::string& command,
                 std::vector<std::string> window_labels) {
  shell::CommandGrant grant;
  grant.window_labels = std::move(window_labels);
  table.grants[command].push_back(std::move(grant));
}

void grant_remote(shell::PermissionTable& table, const std::string& command,
                  const std::string& url_pattern, std::vector<std::string> window_labels) {
  shell::CommandGrant grant;
  grant.remote = shell::UrlPattern::parse(url_pattern).value();
  grant.window_labels = std::move(window_labels);
  table.grants[command].push_back(std::move(grant));
}

// The condition is checked before any sleep, so one that already holds returns at once. After the
// deadline, the function returns false without checking again.
bool eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + kEngineBound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

void Gate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  opened_.notify_all();
}

// The predicate covers an open() that happened before this wait, as well as spurious wakeups.
void Gate::wait() {
  std::unique_lock lock(mutex_);
  opened_.wait(lock, [this] { return open_; });
}

namespace {

// Binding to port 0 lets the kernel choose a free port, which is read back and then released for
// the server to take.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A connect that succeeds shows the server is listening.
bool accepts_connections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

// The child only runs exec. If exec fails, _exit(127) stops it from going on to run the parent's
// test code. The parent then polls for up to 100 × 50 ms, about 5 s, and goes on even if the
// server never accepts a connection.
StaticServer::StaticServer() : port_(free_port()) {
  std::string port = std::to_string(port_);
  std::string dir = dir_.path().string();
  std::string log = (log_dir_.path() / "requests.log").string();
  std::string script = PLENOVAR_TEST_SOURCE_DIR "/tests/shell_gtk/stand_in_server.py";
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that crashes takes its server along
    execlp("python3", "python3", script.c_str(), dir.c_str(), port.c_str(), log.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 100 && !accepts_connections(port_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The log is read from disk on each call, one line per request, so it reflects whatever the server
// has written by then.
std::vector<std::string> StaticServer::requests() const {
  std::ifstream log(log_dir_.path() / "requests.log");
  std::vector<std::string> out;
  for (std::string line; std::getline(log, line);) out.push_back(line);
  return out;
}

// Waiting after SIGTERM reaps the child before the temporary directories are removed.
StaticServer::~StaticServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// Every test starts with report granted under the label "*", and a test can add more grants before
// run().
ShellTest::ShellTest() {
  grant_local(permissions, "report", {"*"});
}

// Setup arms a deadline timer that exits the loop with -1. Each call is recorded first, then
// answered by on_command or the default, and then shown to on_recorded.
int ShellTest::run(int deadline_ms) {
  shell::AppBuilder builder;
  builder.command_handler = [this](shell::App& app, shell::CommandCall call) {
    // window_error holds the error only when the calling window could not be handed over.
    RecordedCall record{call.name, call.args, call.webview ? call.webview->label() : "",
                        call.webview ? call.webview->url().value_or("") : "",
                        call.window ? "" : call.window.error()};
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(record);
    }
    bool handled = true;
    if (on_command) {
      // When on_command is set, it replaces the default entirely, so it must resolve report
      // itself.
      handled = on_command(app, call);
    } else if (call.name == "report") {
      call.reply.resolve(nullptr);
    } else {
      handled = false;
    }
    // This runs whether or not the call was handled, after the reply has been given.
    if (on_recorded) on_recorded(app, record);
    return handled;
  };
  builder.window_event_handler = [this](shell::App&, shell::Window& window,
                                        shell::WindowEvent& event) {
    if (on_window_event) on_window_event(window, event);
  };
  unsigned deadline = 0;
  builder.setup = [this, &deadline, deadline_ms](shell::App& app) -> Status {
    deadline = g_timeout_add(
        static_cast<unsigned>(deadline_ms),
        [](void* app) -> int {
          static_cast<shell::App*>(app)->exit(-1);
          return G_SOURCE_REMOVE;
        },
        &app);
    return setup ? setup(app) : Status{};
  };

  shell::AppContext context;
  context.identifier = identifier;
  context.windows = configured_windows;
  context.content_security_policy = content_security_policy;
  context.pages = pages;
  // The table is copied here, so grants added after run() starts do not reach the application.
  context.permissions = std::make_shared<shell::PermissionTable>(permissions);

  auto app = shell::gtk::build_application(std::move(builder), std::move(context));
  if (!app) {
    ADD_FAILURE() << app.error();
    return -2;
  }
  int code = (*app)->run();
  // A deadline that already fired removed itself. This check stops an old id from being removed
  // twice, and keeps a stale timer from firing in a later loop.
  if (deadline && g_main_context_find_source_by_id(nullptr, deadline)) g_source_remove(deadline);
  return code;
}

std::vector<RecordedCall> ShellTest::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Filters a copy of the calls, taken under the lock.
std::vector<RecordedCall> ShellTest::calls_of(const std::string& command) const {
  std::vector<RecordedCall> out;
  for (auto& call : calls())
    if (call.command == command) out.push_back(call);
  return out;
}

// The window gets the title "test <label>" and opens the named app page.
shell::WindowSpec app_window(std::string label, std::string page) {
  shell::WindowSpec spec;
  spec.label = label;
  spec.title = "test " + label;
  spec.webview.address = shell::PageAddress::app_page(std::move(page));
  return spec;
}

}  // namespace plenovar::testing
