// Page call round trips through the real engine: our invoke entry (bridge
// world, permission check, handler, reply) beside the engine's bare script
// message echo in the page's world, in the same run.
#include <cstdio>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bench_pages.h"
#include "shell/gtk/gtk_app.h"
#include "shell/permissions.h"

namespace {

constexpr int kRounds = 10000;
// The page clock ticks in whole milliseconds, so one sample is the mean of a
// batch of consecutive round trips.
constexpr int kBatch = 10;

// Runs `call` kRounds times one after another and hands p50/p99 (ms, of the
// batch means) to `done`.
std::string measuring_page(const std::string& call, const std::string& done) {
  return "<!doctype html><script>onload = async () => {\n"
         "  const call = " + call + ";\n"
         "  for (let i = 0; i < 200; i++) await call(i);\n"
         "  const times = [];\n"
         "  for (let b = 0; b < " + std::to_string(kRounds / kBatch) + "; b++) {\n"
         "    const start = performance.now();\n"
         "    for (let i = 0; i < " + std::to_string(kBatch) + "; i++) await call(i);\n"
         "    times.push((performance.now() - start) / " + std::to_string(kBatch) + ");\n"
         "  }\n"
         "  times.sort((a, b) => a - b);\n"
         "  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];\n"
         "  const total = times.reduce((a, b) => a + b, 0);\n"
         "  " + done + "({ p50: at(0.5), p99: at(0.99), mean: total / times.length });\n"
         "};</script>";
}

struct Figures {
  double p50 = 0, p99 = 0, mean = 0;
};

Figures ours() {
  using namespace plenovar;
  Figures figures;
  shell::AppBuilder builder;
  builder.command_handler = [&](shell::App& app, shell::CommandCall call) {
    if (call.name == "echo") {
      call.reply.resolve(call.args);
      return true;
    }
    if (call.name == "done") {
      figures = {call.args["p50"], call.args["p99"], call.args["mean"]};
      call.reply.resolve(nullptr);
      app.exit(0);
      return true;
    }
    return false;
  };
  shell::AppContext context;
  shell::WindowSpec window;
  window.label = "bench";
  window.webview.address = shell::PageAddress::app_page("bench.html");
  context.windows = {window};
  context.pages = std::make_shared<bench::OnePageStore>(
      "/bench.html", measuring_page("(i) => __PLENOVAR__.invoke('echo', { i })",
                                   "((r) => __PLENOVAR__.invoke('done', r))"));
  auto table = std::make_shared<shell::PermissionTable>();
  for (const char* command : {"echo", "done"})
    table->grants[command].push_back(shell::CommandGrant{std::nullopt, {"bench"}, {}});
  context.permissions = table;
  auto app = shell::gtk::build_application(std::move(builder), std::move(context));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return figures;
  }
  (*app)->run();
  return figures;
}

gboolean bare_echo(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                   gpointer) {
  webkit_script_message_reply_return_value(reply, message);
  return TRUE;
}

void bare_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* figures = static_cast<Figures*>(data);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  auto read = [&](const char* name) {
    JSCValue* value = jsc_value_object_get_property(message, name);
    double out = jsc_value_to_double(value);
    g_object_unref(value);
    return out;
  };
  *figures = {read("p50"), read("p99"), read("mean")};
  gtk_main_quit();
}

Figures bare() {
  Figures figures;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "done");
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(bare_echo),
                   nullptr);
  g_signal_connect(content, "script-message-received::done", G_CALLBACK(bare_done), &figures);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                            content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  std::string page = measuring_page(
      "(i) => window.webkit.messageHandlers.echo.postMessage({ i })",
      "((r) => window.webkit.messageHandlers.done.postMessage(r))");
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://localhost/");
  gtk_main();
  gtk_widget_destroy(window);
  g_object_unref(content);
  return figures;
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  Figures bare_figures = bare();
  Figures our_figures = ours();
  std::printf("%d round trips each, sequential; per-call milliseconds over batches of %d\n",
              kRounds, kBatch);
  std::printf("%-28s p50 %.3f  p99 %.3f  mean %.3f\n", "bare script-message echo",
              bare_figures.p50, bare_figures.p99, bare_figures.mean);
  std::printf("%-28s p50 %.3f  p99 %.3f  mean %.3f\n", "__PLENOVAR__.invoke", our_figures.p50,
              our_figures.p99, our_figures.mean);
  if (bare_figures.p50 > 0)
    std::printf("ratio p50 %.2fx  p99 %.2fx\n", our_figures.p50 / bare_figures.p50,
                our_figures.p99 / bare_figures.p99);
  return 0;
}
