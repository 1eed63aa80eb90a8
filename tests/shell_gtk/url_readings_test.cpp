// The system's URL reader against the engine's own reading of every address
// of the shared table (tests/url/cases.json), as the page-script tier does
// against Chromium's and Node's: what the reader takes, the engine reads
// alike where an origin is made, and in path, query and fragment unless the
// table names the engine as departing there.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/folders.h"
#include "platform/fs/files.h"
#include "platform/net/url.h"
#include "shell_fixture.h"

namespace plenovar::testing {
namespace {

using shell::Json;

constexpr const char* kReaderPage = R"(<!doctype html><script>
const parts = ['href', 'origin', 'protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash'];
window.readAll = (inputs) => __PLENOVAR__.invoke('report', { readings: inputs.map((input) => {
  try {
    const url = new URL(input);
    return Object.fromEntries(parts.map((part) => [part, url[part]]));
  } catch (_) {
    return null;
  }
}) });
</script>)";

Json table_rows() {
  auto text = platform::read_file(std::filesystem::path(PLENOVAR_TEST_SOURCE_DIR) / "tests/url/cases.json");
  const std::string origin(CLOUD_ORIGIN);
  const std::string host = origin.substr(origin.find("://") + 3);
  Json rows = Json::parse(text.value());
  for (auto& row : rows) {
    std::string input = row.at("input");
    for (auto at = input.find("<cloud host>"); at != std::string::npos; at = input.find("<cloud host>"))
      input.replace(at, 12, host);
    row["input"] = input;
  }
  return rows;
}

// The reader's parts in the URL API's terms.
Json as_url_api(const platform::Url& url) {
  return {{"href", url.href()},
          {"origin", url.origin()},
          {"protocol", url.scheme + ":"},
          {"username", url.user},
          {"password", url.password.value_or("")},
          {"hostname", url.host},
          {"port", url.port ? std::to_string(*url.port) : ""},
          {"pathname", url.path},
          {"search", url.query && !url.query->empty() ? "?" + *url.query : ""},
          {"hash", url.fragment && !url.fragment->empty() ? "#" + *url.fragment : ""}};
}

// The engine's text up to the end of host and port.
std::string head(const Json& reading) {
  std::string protocol = reading["protocol"];
  std::string href = reading["href"];
  if (href.rfind(protocol + "//", 0) != 0) return protocol;
  std::string user = reading["username"].get<std::string>();
  if (!reading["password"].get<std::string>().empty()) user += ":" + reading["password"].get<std::string>();
  std::string port = reading["port"];
  return protocol + "//" + (user.empty() ? "" : user + "@") + reading["hostname"].get<std::string>() +
         (port.empty() ? "" : ":" + port);
}

TEST(UrlReadings, TheReaderReadsAsTheEngineDoes) {
  const Json rows = table_rows();
  Json inputs = Json::array();
  for (const auto& row : rows) inputs.push_back(row["input"]);

  ShellTest test;
  test.pages->add("reader.html", kReaderPage);
  test.configured_windows = {app_window("main", "reader.html")};
  bool asked = false;
  test.on_recorded = [&](shell::App& app, const RecordedCall&) { app.exit(0); };
  auto& window = test.configured_windows.front();
  window.webview.on_page_load = [&](shell::Webview& view, shell::PageLoadEvent event, const std::string&) {
    if (event != shell::PageLoadEvent::Finished || asked) return;
    asked = true;
    (void)view.eval("readAll(" + inputs.dump() + ")");
  };

  ASSERT_EQ(test.run(60000), 0);
  auto reports = test.calls_of("report");
  ASSERT_EQ(reports.size(), 1u);
  const Json& readings = reports[0].args["readings"];
  ASSERT_EQ(readings.size(), rows.size());

  const std::vector<std::string> origin_parts = {"protocol", "username", "password", "hostname", "port"};
  const std::vector<std::string> tail_parts = {"href", "pathname", "search", "hash"};
  std::vector<std::string> problems;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& row = rows[i];
    const Json& engine = readings[i];
    const std::string input = row["input"];
    const std::string label = Json(input).dump();
    auto url = platform::Url::parse(input);
    if (url) {
      if (engine.is_null()) {
        problems.push_back(label + ": read, but the engine reads no URL");
        continue;
      }
      Json ours = as_url_api(*url);
      auto parts = origin_parts;
      // The engine gives the origin of an http(s) URL as the standard does;
      // the reader gives every other an opaque one, which matches nothing.
      if (ours["origin"] != "null") parts.push_back("origin");
      if (!row.contains("differs") || !row["differs"].contains("webkit"))
        parts.insert(parts.end(), tail_parts.begin(), tail_parts.end());
      for (const auto& part : parts)
        if (ours[part] != engine[part])
          problems.push_back(label + ": " + part + " " + ours[part].dump() + ", engine " + engine[part].dump());
    } else if (!engine.is_null() && !row.contains("refused_anyway")) {
      auto start = head(engine);
      bool tail_only = input.rfind(start, 0) == 0 &&
                       (start.find("//") == std::string::npos || input.size() == start.size() ||
                        std::string_view("/?#\\").find(input[start.size()]) != std::string_view::npos);
      if (tail_only) problems.push_back(label + ": refused, though its scheme and host are in serialised form");
    }
  }
  EXPECT_EQ(problems, std::vector<std::string>{});
}

}  // namespace
}  // namespace plenovar::testing
