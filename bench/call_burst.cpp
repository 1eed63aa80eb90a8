// A burst of page calls through the real engine: one page fires 10,000
// calls at once while a second page calls one at a time. The program's side
// runs its real wiring, states, permission table and dispatcher: the burst
// is "update_command" "status" from the updates window (a command that runs
// as a task on the worker pool), the other page "runtime_command" "status"
// from the runtime window (a main-thread command). The reference is the
// safe echo (safe_echo.h), answered at once on the main thread, under the
// same two pages.
//
// Prints, for each side, how long the burst took from its first call to its
// last answer, how long one call took during it in the bursting page and in
// the other page (invoke to answer), whether every call was answered, the
// resident memory before, after and 2 s after the burst, and the peak
// thread count. Each round runs both sides in fresh processes, in turns;
// the ratios are taken round by round.
//
// Needs a display.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/caller_checks.h"
#include "app/config.h"
#include "app/managed_states.h"
#include "app/page_assets.h"
#include "bench_figures.h"
#include "bench_pages.h"
#include "main/dispatch.h"
#include "main/wiring.h"
#include "platform/tasks/background_threads.h"
#include "safe_echo.h"
#include "shell/gtk/gtk_app.h"
#include "shell/permissions.h"

namespace {

using namespace plenovar;
using Json = nlohmann::json;

constexpr int kBurst = 10000;
constexpr double kAim = 1.3;
constexpr int kMinRounds = 5;
constexpr int kMaxRounds = 15;

// One page, two roles by its query: "?burst" fires the burst when told to
// go, "?probe" calls one call after another until the burst is over
// (window.stopProbe, set from the native side).
constexpr const char* kPage = R"(
const invoke = (command, args) => __PLENOVAR__.invoke(command, args);
const quantiles = (times) => {
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return { count: times.length, p50: at(0.5), p99: at(0.99), max: times[times.length - 1] };
};
const run = async () => {
  const role = location.search.slice(1);
  await invoke('ready', { role });
  const times = [];
  if (role === 'burst') {
    const start = performance.now();
    const calls = Array.from({ length: BURST }, () => {
      const sent = performance.now();
      return invoke('update_command', { action: 'status' }).then((value) => {
        times.push(performance.now() - sent);
        return value !== undefined;
      });
    });
    const results = await Promise.allSettled(calls);
    const answered = results.filter((result) => result.status === 'fulfilled' && result.value).length;
    invoke('burst_done', { answered, ms: performance.now() - start, ...quantiles(times) });
  } else {
    while (!window.stopProbe) {
      const sent = performance.now();
      await invoke('runtime_command', { action: 'status' });
      times.push(performance.now() - sent);
    }
    invoke('probe_done', quantiles(times));
  }
};
if (document.readyState === 'loading') addEventListener('DOMContentLoaded', run); else run();
)";

std::string page_script() {
  std::string page = kPage;
  page.replace(page.find("BURST"), 5, std::to_string(kBurst));
  return page;
}

struct ProcessStatus {
  long rss_kib = 0;
  long threads = 0;
};

ProcessStatus read_status() {
  ProcessStatus status;
  std::ifstream file("/proc/self/status");
  std::string key;
  while (file >> key) {
    if (key == "VmRSS:") file >> status.rss_kib;
    if (key == "Threads:") file >> status.threads;
    file.ignore(1 << 20, '\n');
  }
  return status;
}

// What one side saw, written as one JSON line on standard output.
class Figures {
 public:
  Figures() {
    sampler_ = std::thread([this] {
      while (sampling_) {
        long threads = read_status().threads;
        if (threads > peak_threads_) peak_threads_ = threads;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  void started() { before_ = read_status(); }
  void burst_done(const Json& burst) {
    after_burst_ = read_status();
    burst_ = burst;
  }
  void probe_done(const Json& probe) { probe_ = probe; }

  // Memory once idle again, then the line.
  [[noreturn]] void report_and_leave() {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    sampling_ = false;
    sampler_.join();
    auto idle = read_status();
    Json line = {{"burst", burst_},
                 {"probe", probe_},
                 {"rss_kib", {before_.rss_kib, after_burst_.rss_kib, idle.rss_kib}},
                 {"threads", {before_.threads, peak_threads_.load()}}};
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
    _exit(0);
  }

 private:
  std::atomic<bool> sampling_ = true;
  std::atomic<long> peak_threads_ = 0;
  std::thread sampler_;
  ProcessStatus before_, after_burst_;
  Json burst_, probe_;
};

Figures* figures = nullptr;

// The program's side: the bench's own three calls are taken here, every
// other one goes to the dispatcher.
int child_program() {
  static platform::BackgroundThreads threads;
  auto wired = system_services(threads);
  wire_features(wired);
  auto services = std::make_shared<const Services>(std::move(wired));
  std::vector<shell::ReplyChannel> waiting;

  shell::AppBuilder builder;
  register_managed_states(builder.states);
  builder.command_handler = [services, &waiting](shell::App& app, shell::CommandCall call) {
    if (call.name == "ready") {
      // Both pages start together once both are up.
      waiting.push_back(call.reply);
      if (waiting.size() < 2) return true;
      figures->started();
      for (const auto& reply : waiting) reply.resolve(nullptr);
      return true;
    }
    if (call.name == "burst_done") {
      figures->burst_done(call.args);
      call.reply.resolve(nullptr);
      if (auto probe = app.get_webview("runtime")) (void)probe->eval("window.stopProbe = true");
      return true;
    }
    if (call.name == "probe_done") {
      figures->probe_done(call.args);
      call.reply.resolve(nullptr);
      std::thread([] { figures->report_and_leave(); }).detach();
      return true;
    }
    return dispatch_command(*services, app, std::move(call));
  };

  auto context = build_context(PageAssets{});
  context.pages = std::make_shared<bench::PageFiles>(std::map<std::string, std::string, std::less<>>{
      {"/bench.html", "<!doctype html><meta charset=\"utf-8\"><script src=\"bench.js\"></script>"},
      {"/bench.js", page_script()}});
  context.windows = {app_page_window_spec("runtime", "probe", "bench.html?probe", {440.0, 260.0}),
                     app_page_window_spec("updates", "burst", "bench.html?burst", {440.0, 260.0})};
  auto table = std::make_shared<shell::PermissionTable>(*context.permissions);
  for (const char* command : {"ready", "burst_done", "probe_done"})
    table->grants[command].push_back(shell::CommandGrant{std::nullopt, {"runtime", "updates"}, {}});
  context.permissions = table;

  auto app = shell::gtk::build_application(std::move(builder), std::move(context));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 101;
  }
  return (*app)->run();
}

// The reference side: two views with the safe echo's bridge.
WebKitWebView* probe_view = nullptr;
struct HeldReply {
  JSCContext* context;
  WebKitScriptMessageReply* reply;
};
std::vector<HeldReply> held;

gboolean on_echo_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  using bench::answer;
  JSCContext* context = jsc_value_get_context(message);
  auto request = bench::read_request(message);
  if (!request.is_object()) return TRUE;
  Json id = request.value("id", Json()), args = request.value("args", Json::object());
  std::string command = request.value("command", "");
  if (command == "ready") {
    held.push_back({JSC_CONTEXT(g_object_ref(context)), webkit_script_message_reply_ref(reply)});
    if (held.size() < 2) return TRUE;
    figures->started();
    // Each page's first call has id 1.
    for (auto& each : held) {
      answer(each.context, each.reply, 1, nullptr);
      webkit_script_message_reply_unref(each.reply);
      g_object_unref(each.context);
    }
    return TRUE;
  }
  if (command == "burst_done") {
    figures->burst_done(args);
    answer(context, reply, id, nullptr);
    webkit_web_view_evaluate_javascript(probe_view, "window.stopProbe = true", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return TRUE;
  }
  if (command == "probe_done") {
    figures->probe_done(args);
    answer(context, reply, id, nullptr);
    std::thread([] { figures->report_and_leave(); }).detach();
    return TRUE;
  }
  answer(context, reply, id, args);
  return TRUE;
}

WebKitWebView* echo_page(const char* role) {
  WebKitUserContentManager* content = bench::safe_channel(G_CALLBACK(on_echo_call));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 440, 260);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  std::string page = "<!doctype html><meta charset=\"utf-8\"><script>" + page_script() + "</script>";
  std::string base = std::string("http://localhost/bench.html?") + role;
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), base.c_str());
  return WEBKIT_WEB_VIEW(view);
}

int child_reference() {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  probe_view = echo_page("probe");
  echo_page("burst");
  gtk_main();
  return 0;
}

Json run_child(const char* mode) {
  std::string command = std::string("/proc/") + std::to_string(getpid()) + "/exe " + mode;
  FILE* child = popen(command.c_str(), "r");
  if (!child) return nullptr;
  std::string line;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, child)) line += buffer;
  pclose(child);
  return Json::parse(line, nullptr, false);
}

double number(const Json& side, const char* part, const char* key) {
  if (!side.is_object() || !side.contains(part) || !side[part].is_object()) return -1;
  return side[part].value(key, -1.0);
}

void print_side(int round, const char* who, const Json& side) {
  if (!side.is_object()) {
    std::printf("  round %2d %-9s no figures\n", round, who);
    return;
  }
  auto rss = side.value("rss_kib", Json::array({0, 0, 0}));
  auto threads = side.value("threads", Json::array({0, 0}));
  std::printf("  round %2d %-9s answered %5.0f of %d, burst %6.0f ms (one call p50 %6.1f p99 %6.1f ms), "
              "other page p50 %5.1f p99 %5.1f ms over %4.0f calls; RSS %ld/%ld/%ld MiB, threads %ld peak %ld\n",
              round, who, number(side, "burst", "answered"), kBurst, number(side, "burst", "ms"),
              number(side, "burst", "p50"), number(side, "burst", "p99"), number(side, "probe", "p50"),
              number(side, "probe", "p99"), number(side, "probe", "count"), rss[0].get<long>() / 1024,
              rss[1].get<long>() / 1024, rss[2].get<long>() / 1024, threads[0].get<long>(), threads[1].get<long>());
}

bench::Spread ratio(const std::vector<Json>& ours, const std::vector<Json>& theirs, const char* part,
                    const char* key) {
  std::vector<double> values;
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    double a = number(ours[i], part, key), b = number(theirs[i], part, key);
    if (a > 0 && b > 0) values.push_back(a / b);
  }
  return bench::median_with_spread(values);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    static Figures child_figures;
    figures = &child_figures;
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(180));
      std::fprintf(stderr, "the burst did not end within 180 s\n");
      _exit(2);
    }).detach();
    if (std::strcmp(argv[1], "program") == 0) return child_program();
    if (std::strcmp(argv[1], "reference") == 0) return child_reference();
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bench::print_load("at start");
  std::vector<Json> ours, reference;
  for (int round = 1; round <= kMaxRounds; ++round) {
    if (round % 2) {
      ours.push_back(run_child("program"));
      reference.push_back(run_child("reference"));
    } else {
      reference.push_back(run_child("reference"));
      ours.push_back(run_child("program"));
    }
    print_side(round, "program", ours.back());
    print_side(round, "reference", reference.back());
    if (round >= kMinRounds && ratio(ours, reference, "burst", "ms").width() < kAim - 1 &&
        ratio(ours, reference, "probe", "p50").width() < kAim - 1)
      break;
  }
  bench::print_load("at end");
  std::printf("\nburst of %d calls from one page, a second page calling one at a time; ratios round by round, "
              "program / reference (safe echo), with their 95%% intervals\n",
              kBurst);
  bench::print_spread_against_aim("burst, first call to last answer", ratio(ours, reference, "burst", "ms"), "x",
                                  "<= 1.30", kAim);
  bench::print_spread_against_aim("other page's call during it, p50", ratio(ours, reference, "probe", "p50"), "x",
                                  "<= 1.30", kAim);
  bench::print_spread_against_aim("other page's call during it, p99", ratio(ours, reference, "probe", "p99"), "x",
                                  "<= 1.30", kAim);
  return 0;
}
