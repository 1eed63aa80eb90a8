// Prints this program's reading of every URL in the shared table (cases.json)
// as JSON, for the page-script tier to compare with a reference parser of the
// URL standard:
//   url_verdicts TABLE > verdicts.json
// "<cloud host>" in a row stands for the host of the configured cloud origin.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "app/folders.h"
#include "platform/net/url.h"
#include "shell/permissions.h"

namespace {

using nlohmann::json;
using plenovar::platform::Url;
using plenovar::shell::UrlPattern;

std::string with_cloud_host(std::string text, const std::string& host) {
  const std::string placeholder = "<cloud host>";
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + host.size()))
    text.replace(at, placeholder.size(), host);
  return text;
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json verdict(const std::string& input, const json& patterns) {
  json out = {{"input", input}};
  auto url = Url::parse(input);
  out["accepted"] = url.has_value();
  if (url) {
    out["href"] = url->href();
    out["origin"] = url->origin();
    out["scheme"] = url->scheme;
    out["user"] = url->user;
    out["password"] = optional_text(url->password);
    out["host"] = url->host;
    out["port"] = url->port ? json(*url->port) : json(nullptr);
    out["path"] = url->path;
    out["query"] = optional_text(url->query);
    out["fragment"] = optional_text(url->fragment);
  }
  json matches = json::object();
  for (const auto& [name, pattern] : patterns.items())
    matches[name] = UrlPattern::parse(pattern.get<std::string>())->matches(input);
  out["matches"] = matches;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: url_verdicts TABLE\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  json table = json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
  const std::string cloud_origin(plenovar::CLOUD_ORIGIN);
  const std::string cloud_host = cloud_origin.substr(cloud_origin.find("://") + 3);
  // The three remote patterns of the permission table.
  const json patterns = {{"cloud", cloud_origin + "/*"},
                         {"office", std::string(plenovar::OFFICE_SERVER_ORIGIN) + "/*"},
                         {"ai", std::string(plenovar::LOCAL_AI_ORIGIN) + "/"}};
  json verdicts = json::array();
  for (const auto& row : table) verdicts.push_back(verdict(with_cloud_host(row.at("input"), cloud_host), patterns));
  std::cout << json{{"patterns", patterns}, {"verdicts", verdicts}}.dump(1) << "\n";
  return 0;
}
