// Start-up of the real program, from exec to the cloud page's first request
// at the stand-in office server: in office-local mode the program starts
// that server through the stand-in launcher kit, waits for it and opens the
// cloud window on it. Beside it, the two halves done bare: the stand-in
// server's own start (exec to listening) and a bare WebKitGTK window's start
// (exec to its first request at the running server). Each run starts fresh
// processes; the stand-in notes its times with the monotonic clock.
//
// Needs a display, and the fixed port 8768: run it in a network of its own
// (unshare -n) under Xvfb.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "bench_figures.h"
#include "bench_install.h"
#include "platform/net/tcp_probe.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace plenovar;

namespace {

constexpr const char* kStandInUrl = "http://127.0.0.1:8768/";
constexpr double kAim = 1.1;

extern "C" char** environ;

int bare_window(const char* url) {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_main();
  return 0;
}

struct Folders {
  testing::TempDir root;
  fs::path install = root.mkdir("install");
  fs::path data = root.mkdir("localappdata");
  fs::path times = root.path() / "times.txt";
};

// The stand-in kit, a prepared stand-in runtime, office-local mode and a key.
void prepare(const Folders& folders, const fs::path& program_dir) {
  const fs::path fixtures = fs::path(PLENOVAR_TEST_SOURCE_DIR) / "tests" / "fixtures";
  bench::copy_program(program_dir, folders.install);
  fs::copy(fixtures / "kit", folders.install / "kit", fs::copy_options::recursive);
  fs::create_directories(folders.install / "runtime" / "python");
  fs::create_directories(folders.install / "runtime" / "browsers");
  fs::copy_file(fixtures / "runtime" / "python.exe", folders.install / "runtime" / "python" / "python.exe");
  auto lock = nlohmann::json::parse(std::ifstream(folders.install / "kit" / "runtime.lock.json"));
  std::ofstream(folders.install / "runtime" / ".pack") << lock["id"].get<std::string>();
  fs::path app = folders.data / "PlenovarCloud";
  fs::create_directories(app / "secrets");
  std::ofstream(app / "office-local.json") << R"({"enabled": true})";
  std::ofstream(app / "secrets" / "connection.local.json")
      << R"({"base_url": "http://127.0.0.1:8768/", "read_only": false, "auth": {"token": "bench-token"}})";
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv, envp;
    for (auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    for (auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The clock of the first line of the stand-in's times that starts with
// `event`, waiting for it; 0 when it does not come in time.
long long wait_for_time(const fs::path& times, const std::string& event) {
  auto deadline = bench::monotonic_ns() + 60'000'000'000LL;
  while (bench::monotonic_ns() < deadline) {
    std::ifstream file(times);
    std::string line;
    while (std::getline(file, line)) {
      auto space = line.find(' ');
      if (space != std::string::npos && line.compare(space + 1, event.size(), event) == 0)
        return std::stoll(line.substr(0, space));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return 0;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Ends the stand-in servers the kit started (their ids are in its run log),
// and waits until the port is free again.
void stop_stand_in(const Folders& folders) {
  fs::path runs = folders.install / "launcher-runs.jsonl";
  std::ifstream file(runs);
  std::string line;
  while (std::getline(file, line)) {
    auto run = nlohmann::json::parse(line, nullptr, false);
    if (run.is_object() && run["word"] == "local-server") kill(run["pid"].get<int>(), SIGKILL);
  }
  file.close();
  fs::remove(runs);
  platform::SocketTcpProbe probe;
  for (int i = 0; i < 2000 && probe.connects("127.0.0.1", 8768, std::chrono::milliseconds(100)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

double milliseconds(long long from, long long to) { return to > from ? static_cast<double>(to - from) / 1e6 : -1; }

struct Figures {
  std::vector<double> ours, ours_listening, server, window, reference;
};

std::vector<std::string> program_env(const Folders& folders) {
  return {"LOCALAPPDATA=" + folders.data.string(), "PLENOVAR_FIXTURE_TIMES=" + folders.times.string()};
}

struct OursRun {
  double to_listening = -1;  // exec to the server it started listening
  double to_request = -1;    // exec to the cloud page's first request
};

OursRun measure_ours(const Folders& folders) {
  fs::remove(folders.times);
  long long start = bench::monotonic_ns();
  pid_t program = spawn({(folders.install / "plenovar-cloud").string()}, "/", program_env(folders));
  long long request = wait_for_time(folders.times, "request");
  long long listening = wait_for_time(folders.times, "listening");
  stop(program);
  stop_stand_in(folders);
  return {milliseconds(start, listening), milliseconds(start, request)};
}

// The server's start; it keeps running for the window's measurement.
double measure_server(const Folders& folders, pid_t& server) {
  fs::remove(folders.times);
  long long start = bench::monotonic_ns();
  server = spawn({(folders.install / "runtime" / "python" / "python.exe").string(), "-X", "utf8",
                  (folders.install / "kit" / "launcher.py").string(), "local-server"},
                 folders.install, program_env(folders));
  return milliseconds(start, wait_for_time(folders.times, "listening"));
}

double measure_window(const Folders& folders) {
  fs::remove(folders.times);
  long long start = bench::monotonic_ns();
  pid_t window = spawn({"/proc/self/exe", "bare-window", kStandInUrl}, "/", {});
  long long request = wait_for_time(folders.times, "request");
  stop(window);
  return milliseconds(start, request);
}

void measure_reference(const Folders& folders, Figures& figures) {
  pid_t server = 0;
  double server_ms = measure_server(folders, server);
  double window_ms = measure_window(folders);
  stop(server);
  stop_stand_in(folders);
  figures.server.push_back(server_ms);
  figures.window.push_back(window_ms);
  figures.reference.push_back(server_ms + window_ms);
  std::printf("  reference: server %.1f ms + bare window %.1f ms = %.1f ms\n", server_ms, window_ms,
              server_ms + window_ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "bare-window") == 0) return bare_window(argv[2]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  fs::path program_dir = argc > 1 ? fs::path(argv[1]) : fs::path(PLENOVAR_PROGRAM_DIR);

  Folders folders;
  prepare(folders, program_dir);
  bench::print_load("at start");
  // One untimed round first: the first start of anything reads its files from disk.
  Figures warm_up;
  measure_ours(folders);
  measure_reference(folders, warm_up);

  Figures figures;
  for (int run = 0; run < bench::kRuns; ++run) {
    auto ours = [&] {
      auto ms = measure_ours(folders);
      figures.ours.push_back(ms.to_request);
      figures.ours_listening.push_back(ms.to_listening);
      std::printf("  run %d program: exec to the cloud page's first request %.1f ms (its server listened at %.1f ms)\n",
                  run + 1, ms.to_request, ms.to_listening);
    };
    if (run % 2 == 0) {
      ours();
      measure_reference(folders, figures);
    } else {
      measure_reference(folders, figures);
      ours();
    }
  }
  bench::print_load("at end");

  double ours = bench::median(figures.ours), reference = bench::median(figures.reference);
  std::printf("\nmedians of %d runs, milliseconds\n", bench::kRuns);
  std::printf("  program, exec to the cloud page's first request   %8.1f\n", ours);
  std::printf("    of which exec to its stand-in server listening   %8.1f\n", bench::median(figures.ours_listening));
  std::printf("  stand-in office server, exec to listening          %8.1f\n", bench::median(figures.server));
  std::printf("  bare WebKitGTK window, exec to its first request   %8.1f\n", bench::median(figures.window));
  std::printf("  reference (median of the per-run sums)             %8.1f\n", reference);
  bench::print_against_aim("ratio program / reference", ours / reference, "x", "<= 1.10", ours / reference <= kAim);
  return 0;
}
