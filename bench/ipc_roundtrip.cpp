// Single page-call round trips through the real engine, timed on the native
// side: the program's own command channel (bridge world, permission table,
// dispatcher, command body, reply) for a command that runs on the main
// thread ("runtime_command" "status") and one that runs as a task on the
// worker pool ("update_command" "status"), beside the engine's bare
// script-message echo in the page's world.
//
// The page calls one after another, each as soon as the previous answer
// arrived, so the time between two consecutive arrivals at the native
// handler is one whole round trip: reply, promise, next call, arrival. The
// monotonic clock there resolves nanoseconds; the page's own clock would
// resolve one millisecond.
//
// Needs a display. Each kind runs in a fresh process, the kinds alternate.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/config.h"
#include "app/caller_checks.h"
#include "app/managed_states.h"
#include "app/page_assets.h"
#include "bench_figures.h"
#include "bench_pages.h"
#include "main/dispatch.h"
#include "main/wiring.h"
#include "platform/tasks/background_threads.h"
#include "shell/gtk/gtk_app.h"

namespace {

using namespace plenovar;

constexpr int kWarmUp = 300;
constexpr int kCalls = 5000;
constexpr double kP50Aim = 1.1;
constexpr double kP99Aim = 1.5;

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

int child_bare() {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  static Arrivals arrivals;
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
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  std::string page = "<!doctype html><script>" +
                     call_loop("window.webkit.messageHandlers.echo.postMessage({action: 'status'})") +
                     "</script>";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://localhost/");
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
  static Arrivals arrivals;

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

constexpr Kind kKinds[] = {
    {"bare script-message echo", "bare"},
    {"main-thread command (runtime_command)", "main-thread"},
    {"task-pool command (update_command)", "task"},
};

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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    watchdog();
    if (std::strcmp(argv[1], "bare") == 0) return child_bare();
    if (std::strcmp(argv[1], "main-thread") == 0) return child_ours("runtime", "runtime_command");
    if (std::strcmp(argv[1], "task") == 0) return child_ours("updates", "update_command");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bench::print_load("at start");
  std::vector<Sample> samples[std::size(kKinds)];
  for (int run = 0; run < bench::kRuns; ++run) {
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
      std::size_t kind = run % 2 == 0 ? k : std::size(kKinds) - 1 - k;
      auto sample = run_child(kKinds[kind].mode);
      samples[kind].push_back(sample);
      std::printf("  run %d %-40s p50 %7.1f us  p99 %7.1f us  mean %7.1f us\n", run + 1, kKinds[kind].name,
                  sample.p50, sample.p99, sample.mean);
    }
  }
  bench::print_load("at end");

  auto median_of = [&](std::size_t kind, double Sample::*field) {
    std::vector<double> values;
    for (const auto& sample : samples[kind]) values.push_back(sample.*field);
    return bench::median(values);
  };
  std::printf("\n%d calls after %d to warm up, one at a time; medians of %d runs, microseconds\n", kCalls, kWarmUp,
              bench::kRuns);
  for (std::size_t kind = 0; kind < std::size(kKinds); ++kind)
    std::printf("  %-40s p50 %7.1f  p99 %7.1f  mean %7.1f\n", kKinds[kind].name, median_of(kind, &Sample::p50),
                median_of(kind, &Sample::p99), median_of(kind, &Sample::mean));
  double bare_p50 = median_of(0, &Sample::p50), bare_p99 = median_of(0, &Sample::p99);
  for (std::size_t kind = 1; kind < std::size(kKinds); ++kind) {
    double p50 = median_of(kind, &Sample::p50) / bare_p50, p99 = median_of(kind, &Sample::p99) / bare_p99;
    std::printf("%s\n", kKinds[kind].name);
    bench::print_against_aim("p50 / bare echo p50", p50, "x", "<= 1.10", p50 <= kP50Aim);
    bench::print_against_aim("p99 / bare echo p99", p99, "x", "<= 1.50", p99 <= kP99Aim);
  }
  return 0;
}
