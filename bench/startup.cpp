// Start-up of the real program in office-local mode, from exec to the cloud
// page's first paint: the program starts the stand-in office server through
// the stand-in launcher kit, waits for it and shows the cloud window on it.
// Beside it, the reference: a bare WebKitGTK window started at the same
// moment as the stand-in server, which brings its window and view up while
// the server starts, tries the port every millisecond and loads the same
// page as soon as it answers. The page notes its first contentful paint on
// the engine's own paint timeline; the stand-in server writes it down on
// the monotonic clock, beside when it listened and when the page was first
// asked for.
//
// Memory: a few seconds after the paint, the proportional set size (PSS)
// of each side's processes, the engine's web and network processes
// included, and the private dirty part of it; the kit's processes (the
// server, the AI assist) are the same on both sides and left out.
//
// Each round starts fresh processes for both sides, in alternating order;
// the ratios are taken round by round, and rounds go on until their spread
// is smaller than the aim's margin (or a ceiling of rounds is reached).
//
// Needs a display, and the fixed port 8768: run it in a network of its own
// (unshare -n) under Xvfb.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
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

constexpr const char* kPageUrl = "http://127.0.0.1:8768/ui/#/month";
constexpr double kPaintAim = 1.1;
constexpr double kMemoryAim = 1.1;
constexpr int kMinRounds = 7;
constexpr int kMaxRounds = 25;
constexpr auto kIdleAfterPaint = std::chrono::seconds(4);

extern "C" char** environ;

// The reference window: up at once, the page loaded as soon as the port
// answers.
int bare_window(const char* url) {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  static std::string address = url;
  g_timeout_add(1, [](void* view) -> int {
    platform::SocketTcpProbe probe;
    if (!probe.connects("127.0.0.1", 8768, std::chrono::milliseconds(1))) return G_SOURCE_CONTINUE;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
    return G_SOURCE_REMOVE;
  }, view);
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

// The environment with these "NAME=value" entries in place of their names'.
std::vector<std::string> environment_with(const std::vector<std::string>& entries) {
  std::vector<std::string> env(entries);
  for (char** entry = environ; *entry; ++entry) {
    std::string_view each(*entry);
    bool replaced = false;
    for (const auto& own : entries) replaced = replaced || each.starts_with(own.substr(0, own.find('=') + 1));
    if (!replaced) env.emplace_back(each);
  }
  return env;
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<std::string>& extra_env) {
  // The stand-in kit runs "python3" by the search path: the system's
  // interpreter, not a version manager's shim, whose own start would be
  // added to both sides alike and hide what the program adds.
  std::vector<std::string> own = extra_env;
  own.push_back("PATH=/usr/bin:/bin");
  std::vector<std::string> env = environment_with(own);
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

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The process and every process below it, by the parents /proc names.
std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_text(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t parent;
    if (rest >> state >> parent) children.emplace(parent, std::stoi(name));
  }
  std::vector<pid_t> tree{root};
  for (std::size_t at = 0; at < tree.size(); ++at) {
    auto [first, last] = children.equal_range(tree[at]);
    for (auto each = first; each != last; ++each) tree.push_back(each->second);
  }
  return tree;
}

// Memory of the tree's processes in MiB, the launcher kit's left out: PSS,
// and the private dirty part of it (heap, scripts, caches: what the
// processes wrote themselves). PSS also moves with what else runs on the
// machine: a library page that another program maps too counts half.
struct Memory {
  double pss = -1, private_dirty = -1;
};

Memory memory_of(pid_t root) {
  long pss = 0, dirty = 0;
  for (pid_t pid : process_tree(root)) {
    fs::path proc = fs::path("/proc") / std::to_string(pid);
    if (read_text(proc / "cmdline").find("launcher.py") != std::string::npos) continue;
    std::istringstream rollup(read_text(proc / "smaps_rollup"));
    std::string line;
    while (std::getline(rollup, line)) {
      std::istringstream fields(line);
      std::string key;
      long value = 0;
      if (!(fields >> key >> value)) continue;  // the first line names the range
      if (key == "Pss:") pss += value;
      if (key == "Private_Dirty:") dirty += value;
    }
  }
  return {static_cast<double>(pss) / 1024.0, static_cast<double>(dirty) / 1024.0};
}

// Ends the process and waits until its whole tree is gone, so that no
// engine process of one run overlaps the next.
void stop(pid_t pid) {
  if (pid <= 0) return;
  auto tree = process_tree(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  for (int i = 0; i < 500; ++i) {
    bool any = false;
    for (pid_t each : tree) any = any || (each != pid && kill(each, 0) == 0);
    if (!any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (pid_t each : tree) kill(each, SIGKILL);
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

double milliseconds(long long from, long long to) {
  return from > 0 && to > from ? static_cast<double>(to - from) / 1e6 : -1;
}

std::vector<std::string> stand_in_env(const Folders& folders) {
  return {"LOCALAPPDATA=" + folders.data.string(), "PLENOVAR_FIXTURE_TIMES=" + folders.times.string()};
}

// One side's start: exec to the server listening, to the page's first
// request and to its first paint, and PSS once idle.
struct Start {
  double listening = -1, request = -1, paint = -1, pss = -1, private_dirty = -1;
};

Start read_start(const Folders& folders, long long start, pid_t measured) {
  Start figures;
  figures.paint = milliseconds(start, wait_for_time(folders.times, "paint"));
  figures.listening = milliseconds(start, wait_for_time(folders.times, "listening"));
  figures.request = milliseconds(start, wait_for_time(folders.times, "request GET /ui/"));
  std::this_thread::sleep_for(kIdleAfterPaint);
  auto memory = memory_of(measured);
  figures.pss = memory.pss;
  figures.private_dirty = memory.private_dirty;
  return figures;
}

Start measure_program(const Folders& folders) {
  fs::remove(folders.times);
  long long start = bench::monotonic_ns();
  pid_t program = spawn({(folders.install / "plenovar-cloud").string()}, "/", stand_in_env(folders));
  auto figures = read_start(folders, start, program);
  stop(program);
  stop_stand_in(folders);
  return figures;
}

Start measure_reference(const Folders& folders) {
  fs::remove(folders.times);
  long long start = bench::monotonic_ns();
  pid_t server = spawn({(folders.install / "runtime" / "python" / "python.exe").string(), "-X", "utf8",
                        (folders.install / "kit" / "launcher.py").string(), "local-server"},
                       folders.install, stand_in_env(folders));
  pid_t window = spawn({"/proc/self/exe", "bare-window", kPageUrl}, "/", {});
  auto figures = read_start(folders, start, window);
  stop(window);
  stop(server);
  stop_stand_in(folders);
  return figures;
}

void print_start(const char* who, int round, const Start& figures) {
  std::printf("  round %2d %-9s server listening %6.1f ms, first request %6.1f ms, first paint %6.1f ms, "
              "idle PSS %6.1f MiB (private dirty %6.1f)\n",
              round, who, figures.listening, figures.request, figures.paint, figures.pss, figures.private_dirty);
}

std::vector<double> field(const std::vector<Start>& starts, double Start::*member) {
  std::vector<double> values;
  for (const auto& each : starts) values.push_back(each.*member);
  return values;
}

std::vector<double> ratios(const std::vector<Start>& ours, const std::vector<Start>& theirs, double Start::*member) {
  std::vector<double> values;
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
    if (ours[i].*member > 0 && theirs[i].*member > 0) values.push_back(ours[i].*member / theirs[i].*member);
  return values;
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
  measure_program(folders);
  measure_reference(folders);

  std::vector<Start> ours, reference;
  for (int round = 1; round <= kMaxRounds; ++round) {
    if (round % 2) {
      ours.push_back(measure_program(folders));
      reference.push_back(measure_reference(folders));
    } else {
      reference.push_back(measure_reference(folders));
      ours.push_back(measure_program(folders));
    }
    print_start("program", round, ours.back());
    print_start("reference", round, reference.back());
    if (round < kMinRounds) continue;
    auto paint = bench::median_with_spread(ratios(ours, reference, &Start::paint));
    auto memory = bench::median_with_spread(ratios(ours, reference, &Start::pss));
    if (paint.width() < kPaintAim - 1 && memory.width() < kMemoryAim - 1) break;
  }
  bench::print_load("at end");

  auto line = [](const char* name, const std::vector<Start>& starts, double Start::*member, const char* unit) {
    auto figure = bench::median_with_spread(field(starts, member));
    std::printf("  %-52s %7.1f %-3s [%.1f, %.1f]\n", name, figure.median, unit, figure.low, figure.high);
  };
  std::printf("\nmedians of %zu rounds with their 95%% intervals\n", ours.size());
  line("program: exec to its server listening", ours, &Start::listening, "ms");
  line("program: exec to the cloud page's first request", ours, &Start::request, "ms");
  line("program: exec to the cloud page's first paint", ours, &Start::paint, "ms");
  line("program: PSS once idle", ours, &Start::pss, "MiB");
  line("program: of it private dirty", ours, &Start::private_dirty, "MiB");
  line("reference: server listening", reference, &Start::listening, "ms");
  line("reference: bare window's first request", reference, &Start::request, "ms");
  line("reference: bare window's first paint", reference, &Start::paint, "ms");
  line("reference: PSS of the bare window once idle", reference, &Start::pss, "MiB");
  line("reference: of it private dirty", reference, &Start::private_dirty, "MiB");
  std::printf("ratios round by round, program / reference\n");
  bench::print_spread_against_aim("first paint", bench::median_with_spread(ratios(ours, reference, &Start::paint)), "x",
                                  "<= 1.10", kPaintAim);
  bench::print_spread_against_aim("PSS once idle", bench::median_with_spread(ratios(ours, reference, &Start::pss)), "x",
                                  "<= 1.10", kMemoryAim);
  auto dirty = bench::median_with_spread(ratios(ours, reference, &Start::private_dirty));
  std::printf("  %-40s %7.3f x  [%.3f, %.3f]  (no aim: the part of PSS that other programs do not move)\n",
              "private dirty once idle", dirty.median, dirty.low, dirty.high);
  return 0;
}
