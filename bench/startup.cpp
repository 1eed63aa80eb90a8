// Process start to the first finished load of a page-store page, beside a
// bare WebKitGTK window loading the same bytes; each run in a fresh child.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bench_pages.h"
#include "shell/gtk/gtk_app.h"
#include "shell/permissions.h"

namespace {

constexpr int kRuns = 7;
constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>home</title></head>"
    "<body><h1>Plenovar Cloud</h1><p>starting</p></body></html>";

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Child side: print the clock at the first finished load and leave at once.
[[noreturn]] void report_and_leave() {
  std::printf("%lld\n", now_ns());
  std::fflush(stdout);
  _exit(0);
}

int child_ours() {
  using namespace plenovar;
  shell::AppBuilder builder;
  shell::AppContext context;
  shell::WindowSpec window;
  window.label = "home";
  window.webview.address = shell::PageAddress::app_page("index.html");
  window.webview.on_page_load = [](shell::Webview&, shell::PageLoadEvent event,
                                   const std::string&) {
    if (event == shell::PageLoadEvent::Finished) report_and_leave();
  };
  context.windows = {window};
  context.pages = std::make_shared<bench::OnePageStore>("/index.html", kPage);
  context.permissions = std::make_shared<shell::PermissionTable>();
  auto app = shell::gtk::build_application(std::move(builder), std::move(context));
  if (!app) return 101;
  return (*app)->run();
}

void bare_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) report_and_leave();
}

int child_bare() {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(bare_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "http://localhost/");
  gtk_main();
  return 0;
}

// Milliseconds from the child's start to its first finished load.
double measure(const char* mode) {
  std::string command = std::string("/proc/") + std::to_string(getpid()) + "/exe " + mode;
  long long start = now_ns();
  FILE* child = popen(command.c_str(), "r");
  if (!child) return -1;
  long long finished = 0;
  if (std::fscanf(child, "%lld", &finished) != 1) finished = 0;
  pclose(child);
  return finished ? static_cast<double>(finished - start) / 1e6 : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "ours") == 0) return child_ours();
  if (argc > 1 && std::strcmp(argv[1], "bare") == 0) return child_bare();

  std::vector<double> ours, bare;
  for (int i = 0; i < kRuns; ++i) {
    bare.push_back(measure("bare"));
    ours.push_back(measure("ours"));
  }
  std::printf("start to first finished load, %d fresh processes each, milliseconds\n", kRuns);
  auto row = [](const char* name, const std::vector<double>& values) {
    std::printf("%-24s median %.1f  min %.1f  max %.1f\n", name, median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
  };
  row("bare WebKitGTK window", bare);
  row("page-store page (ours)", ours);
  std::printf("ratio of medians %.2fx\n", median(ours) / median(bare));
  return 0;
}
