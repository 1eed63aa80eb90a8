// Single page-call round trips through the real engine, timed on the native
// side: the program's own command channel (bridge world, permission table,
// dispatcher, command body, reply) for a command that runs on the main
// thread ("runtime_command" "status") and one that runs as a task on the
// worker pool ("update_command" "status"). Beside them two references:
// - the safe echo (safe_echo.h), answered at once on the main thread;
// - the bare echo: the engine's script-message echo in the page's own
//   world, which no safe channel can be.
//
// The page calls one after another, each as soon as the previous answer
// arrived, so the time between two consecutive arrivals at the native
// handler is one whole round trip: reply, promise, next call, arrival. The
// monotonic clock there resolves nanoseconds; the page's own clock would
// resolve one millisecond.
//
// Each kind runs in a fresh process; a round runs every kind once, in an
// order that turns from round to round, and the ratios are taken round by
// round against that round's safe echo. Rounds go on until the spread of
// every ratio with an aim is smaller than its margin, or a ceiling is
// reached.
//
// Needs a display.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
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

namespace {

using namespace plenovar;

constexpr int kWarmUp = 300;
constexpr int kCalls = 5000;
constexpr double kP50Aim = 1.05;
constexpr double kP99Aim = 1.3;
constexpr int kMinRounds = 7;
constexpr int kMaxRounds = 30;

// Arrival times at the native handler; the gaps are the round trips.
class Arrivals {
 public:
  // True once enough calls have arrived.
  bool arrive() {
    times_.push_back(bench::monotonic_ns());
    return times_.size() > static_cast<std::size_t>(kWarmUp + kCalls);
  }
  // "p50 p99 mean" of the round trips in microseconds, on standard output.
  [[noreturn]] void report_and_leave() const {
    std::vector<double> gaps;
    for (std::size_t i = kWarmUp + 1; i < times_.size(); ++i)
      gaps.push_back(static_cast<double>(times_[i] - times_[i - 1]) / 1000.0);
    std::sort(gaps.begin(), gaps.end());
    double total = 0;
    for (double gap : gaps) total += gap;
    auto at = [&](double q) { return gaps[std::min(gaps.size() - 1, static_cast<std::size_t>(q * gaps.size()))]; };
    std::printf("%.2f %.2f %.2f\n", at(0.50), at(0.99), total / static_cast<double>(gaps.size()));
    std::fflush(stdout);
    _exit(0);
  }

 private:
  std::vector<long long> times_;
};

Arrivals arrivals;

// Ends a child that never gets its calls (a refused command, no display).
void watchdog() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(120));
    std::fprintf(stderr, "no round trips within 120 s\n");
    _exit(2);
  }).detach();
}

std::string call_loop(const std::string& call) {
  return "(async () => {\n  for (;;) {\n    try { await " + call + "; } catch (e) {}\n  }\n})();\n";
}

const std::string kStatusCall = "window.__PLENOVAR__.invoke('runtime_command', {action: 'status'})";

// A window with one view on the page, the view's scripts and handler set
// up by the caller.
void show_page(WebKitUserContentManager* content, const std::string& script) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  std::string page = "<!doctype html><script>" + script + "</script>";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://localhost/");
}

int child_bare() {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::echo",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     if (arrivals.arrive()) arrivals.report_and_leave();
                     webkit_script_message_reply_return_value(reply, message);
                     return TRUE;
                   }),
                   nullptr);
  show_page(content, call_loop("window.webkit.messageHandlers.echo.postMessage({action: 'status'})"));
  gtk_main();
  return 0;
}

// A call of the safe echo: answered at once with its own arguments.
gboolean on_safe_echo_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer) {
  if (arrivals.arrive()) arrivals.report_and_leave();
  auto request = bench::read_request(message);
  if (!request.is_object()) return TRUE;
  bench::answer(jsc_value_get_context(message), reply, request.value("id", nlohmann::json()),
                request.value("args", nlohmann::json::object()));
  return TRUE;
}

int child_safe_echo() {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  show_page(bench::safe_channel(G_CALLBACK(on_safe_echo_call)), call_loop(kStatusCall));
  gtk_main();
  return 0;
}

// The program's own wiring, states, dispatcher and permission table, with a
// page of this benchmark in the window that may call the command.
int child_ours(const std::string& window_label, const std::string& command) {
  static platform::BackgroundThreads threads;
  auto wired = system_services(threads);
  wire_features(wired);
  auto services = std::make_shared<const Services>(std::move(wired));

  shell::AppBuilder builder;
  register_managed_states(builder.states);
  builder.command_handler = [services](shell::App& app, shell::CommandCall call) {
    if (arrivals.arrive()) arrivals.report_and_leave();
    return dispatch_command(*services, app, std::move(call));
  };
  auto context = build_context(PageAssets{});
  context.pages = std::make_shared<bench::PageFiles>(std::map<std::string, std::string, std::less<>>{
      {"/bench.html", "<!doctype html><meta charset=\"utf-8\"><script src=\"bench.js\"></script>"},
      {"/bench.js", call_loop("window.__PLENOVAR__.invoke('" + command + "', {action: 'status'})")}});
  context.windows = {app_page_window_spec(window_label, "bench", "bench.html", {440.0, 260.0})};
  auto app = shell::gtk::build_application(std::move(builder), std::move(context));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 101;
  }
  return (*app)->run();
}

struct Kind {
  const char* name;
  const char* mode;
};

// The safe echo first: every ratio is taken against it.
constexpr Kind kKinds[] = {
    {"safe echo (private world, JSON both ways)", "safe"},
    {"bare script-message echo", "bare"},
    {"main-thread command (runtime_command)", "main-thread"},
    {"task-pool command (update_command)", "task"},
};
constexpr std::size_t kSafe = 0, kBare = 1, kMainThread = 2, kTask = 3;

struct Sample {
  double p50 = -1, p99 = -1, mean = -1;
};

Sample run_child(const char* mode) {
  std::string command = std::string("/proc/") + std::to_string(getpid()) + "/exe " + mode;
  FILE* child = popen(command.c_str(), "r");
  Sample sample;
  if (!child) return sample;
  if (std::fscanf(child, "%lf %lf %lf", &sample.p50, &sample.p99, &sample.mean) != 3) sample = {};
  pclose(child);
  return sample;
}

using Samples = std::vector<Sample>[std::size(kKinds)];

// Round by round, the kind's figure over the safe echo's.
bench::Spread ratio(const Samples& samples, std::size_t kind, double Sample::*field) {
  std::vector<double> values;
  for (std::size_t round = 0; round < samples[kind].size(); ++round) {
    double ours = samples[kind][round].*field, safe = samples[kSafe][round].*field;
    if (ours > 0 && safe > 0) values.push_back(ours / safe);
  }
  return bench::median_with_spread(values);
}

bool spreads_within_margins(const Samples& samples) {
  for (std::size_t kind : {kMainThread, kTask})
    if (ratio(samples, kind, &Sample::p50).width() >= kP50Aim - 1 ||
        ratio(samples, kind, &Sample::p99).width() >= kP99Aim - 1)
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    watchdog();
    if (std::strcmp(argv[1], "bare") == 0) return child_bare();
    if (std::strcmp(argv[1], "safe") == 0) return child_safe_echo();
    if (std::strcmp(argv[1], "main-thread") == 0) return child_ours("runtime", "runtime_command");
    if (std::strcmp(argv[1], "task") == 0) return child_ours("updates", "update_command");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bench::print_load("at start");
  Samples samples;
  int rounds = 0;
  while (rounds < kMaxRounds) {
    ++rounds;
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
      std::size_t kind = (k + static_cast<std::size_t>(rounds)) % std::size(kKinds);
      auto sample = run_child(kKinds[kind].mode);
      samples[kind].push_back(sample);
      std::printf("  round %2d %-42s p50 %7.1f us  p99 %7.1f us  mean %7.1f us\n", rounds, kKinds[kind].name,
                  sample.p50, sample.p99, sample.mean);
    }
    if (rounds >= kMinRounds && spreads_within_margins(samples)) break;
  }
  bench::print_load("at end");

  std::printf("\n%d calls after %d to warm up, one at a time, in each of %d rounds; medians of the rounds "
              "with their 95%% intervals, microseconds\n",
              kCalls, kWarmUp, rounds);
  for (std::size_t kind = 0; kind < std::size(kKinds); ++kind) {
    std::vector<double> p50, p99;
    for (const auto& sample : samples[kind]) {
      p50.push_back(sample.p50);
      p99.push_back(sample.p99);
    }
    auto a = bench::median_with_spread(p50), b = bench::median_with_spread(p99);
    std::printf("  %-42s p50 %7.1f [%.1f, %.1f]  p99 %7.1f [%.1f, %.1f]\n", kKinds[kind].name, a.median, a.low,
                a.high, b.median, b.low, b.high);
  }
  std::printf("ratios round by round over the safe echo\n");
  auto bare = ratio(samples, kBare, &Sample::p50);
  std::printf("  %-40s %7.3f x  [%.3f, %.3f]  (what the safe channel costs over the bare echo)\n",
              "bare echo p50", bare.median, bare.low, bare.high);
  for (std::size_t kind : {kMainThread, kTask}) {
    std::printf("%s\n", kKinds[kind].name);
    bench::print_spread_against_aim("p50 / safe echo p50", ratio(samples, kind, &Sample::p50), "x", "<= 1.05",
                                    kP50Aim);
    bench::print_spread_against_aim("p99 / safe echo p99", ratio(samples, kind, &Sample::p99), "x", "<= 1.30",
                                    kP99Aim);
  }
  return 0;
}
