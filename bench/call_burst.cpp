// A burst of page calls through the real engine: one page fires 10,000
// calls at once while a second page calls one at a time. Prints whether the
// process lived, its resident memory before and after, its peak thread
// count, and how long one call took during the burst, in the bursting page
// (each call from invoke to answer) and in the other page. Every call is
// answered from a task, as the commands that run as tasks are.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "bench_pages.h"
#include "shell/gtk/gtk_app.h"
#include "shell/permissions.h"

namespace {

using plenovar::shell::Json;

constexpr int kBurst = 10000;

// One page, two roles by its query: "?burst" fires the burst when told to
// go, "?probe" calls one call after another until it is told to stop.
constexpr const char* kPage = R"(<!doctype html><script>
const invoke = (command, args) => __PLENOVAR__.invoke(command, args);
const quantiles = (times) => {
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return { count: times.length, p50: at(0.5), p99: at(0.99), max: times[times.length - 1] };
};
onload = async () => {
  const role = location.search.slice(1);
  await invoke('ready', { role });
  const times = [];
  if (role === 'burst') {
    const start = performance.now();
    const calls = Array.from({ length: BURST }, (_, i) => {
      const sent = performance.now();
      return invoke('echo', { i }).then((value) => {
        times.push(performance.now() - sent);
        return value.i === i;
      });
    });
    const results = await Promise.allSettled(calls);
    const answered = results.filter((result) => result.status === 'fulfilled' && result.value).length;
    invoke('burst_done', { answered, ms: performance.now() - start, ...quantiles(times) });
  } else {
    for (;;) {
      const sent = performance.now();
      const answer = await invoke('echo', { probe: true });
      times.push(performance.now() - sent);
      if (answer.stop) break;
    }
    invoke('probe_done', quantiles(times));
  }
};
</script>)";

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

}  // namespace

int main() {
  using namespace plenovar;
  std::atomic<bool> sampling = true;
  std::atomic<long> peak_threads = 0;
  std::thread sampler([&] {
    while (sampling) {
      long threads = read_status().threads;
      if (threads > peak_threads) peak_threads = threads;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  ProcessStatus before, after_burst, after_idle;
  Json burst, probe;
  std::vector<shell::ReplyChannel> waiting;
  std::atomic<bool> stop_probe = false;

  shell::AppBuilder builder;
  builder.command_handler = [&](shell::App& app, shell::CommandCall call) {
    if (call.name == "echo") {
      // Answered from a task, as the commands that run as tasks answer.
      Json answer = call.args;
      if (answer.contains("probe")) answer["stop"] = stop_probe.load();
      app.tasks().spawn([reply = call.reply, answer] { reply.resolve(answer); });
      return true;
    }
    if (call.name == "ready") {
      // Both pages start together once both are up and the figures taken.
      waiting.push_back(call.reply);
      if (waiting.size() < 2) return true;
      before = read_status();
      for (const auto& reply : waiting) reply.resolve(nullptr);
      return true;
    }
    if (call.name == "burst_done") {
      after_burst = read_status();
      burst = call.args;
      stop_probe = true;
      call.reply.resolve(nullptr);
      return true;
    }
    if (call.name == "probe_done") {
      probe = call.args;
      call.reply.resolve(nullptr);
      // Memory once the program is idle again.
      g_timeout_add(2000, [](void* app) -> int {
        static_cast<shell::App*>(app)->exit(0);
        return G_SOURCE_REMOVE;
      }, &app);
      return true;
    }
    return false;
  };

  shell::AppContext context;
  for (const char* role : {"probe", "burst"}) {
    shell::WindowSpec window;
    window.label = role;
    window.title = role;
    window.webview.address = shell::PageAddress::app_page(std::string("bench.html?") + role);
    context.windows.push_back(window);
  }
  std::string page = kPage;
  page.replace(page.find("BURST"), 5, std::to_string(kBurst));
  context.pages = std::make_shared<bench::PageFiles>(
      std::map<std::string, std::string, std::less<>>{{"/bench.html", page}});
  auto table = std::make_shared<shell::PermissionTable>();
  for (const char* command : {"echo", "ready", "burst_done", "probe_done"})
    table->grants[command].push_back(shell::CommandGrant{std::nullopt, {"burst", "probe"}, {}});
  context.permissions = table;

  auto app = shell::gtk::build_application(std::move(builder), std::move(context));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  int code = (*app)->run();
  after_idle = read_status();
  sampling = false;
  sampler.join();

  std::printf("burst of %d calls from one page, a second page calling one at a time\n", kBurst);
  std::printf("process alive: %s (exit %d), answered %d of %d\n",
              burst.is_null() ? "no" : "yes", code, burst.value("answered", 0), kBurst);
  std::printf("RSS KiB: before %ld, after the burst %ld, 2 s later %ld\n", before.rss_kib,
              after_burst.rss_kib, after_idle.rss_kib);
  std::printf("threads: before %ld, peak %ld\n", before.threads, peak_threads.load());
  std::printf("burst: %.0f ms in all; one call (invoke to answer) p50 %.1f ms, p99 %.1f ms\n",
              burst.value("ms", 0.0), burst.value("p50", 0.0), burst.value("p99", 0.0));
  std::printf("other page during the burst: %d calls, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
              probe.value("count", 0), probe.value("p50", 0.0), probe.value("p99", 0.0),
              probe.value("max", 0.0));
  return 0;
}
