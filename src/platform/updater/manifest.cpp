/*
 * Turns the update server's manifest body into an Update, or into "nothing newer", for one target
 * and arch. It bounds and parses the JSON, compares the offered version with the running one, and
 * only then looks up the platform entry. It collects the text members through `text_member`.
 */
#include "platform/updater/manifest.h"

#include <string>

#include "platform/text/json.h"
#include "platform/text/semver.h"

namespace plenovar::platform::updater {

namespace {

using nlohmann::json;

// A JSON null counts as absent; an absent optional member gives an empty string, and an absent
// required member fails.
Result<std::string> text_member(const json& object, const char* key, bool required) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    if (required) return fail(std::string("the manifest has no \"") + key + "\"");
    return std::string();
  }
  if (!found->is_string()) return fail(std::string("the manifest's \"") + key + "\" is not text");
  return found->get<std::string>();
}

}  // namespace

std::string release_target(std::string_view target, std::string_view arch) {
  return std::string(target) + "-" + std::string(arch);
}

std::string_view without_v(std::string_view version) {
  if (version.starts_with('v')) version.remove_prefix(1);
  return version;
}

Result<std::optional<Update>> parse_manifest(std::string_view body, std::string_view current_version,
                                             std::string_view target, std::string_view arch) {
  // Only the byte limit is given here; the depth stays at the reader's default.
  auto parsed = parse_json(body, {kMaxManifestBytes});
  if (!parsed) return fail("the manifest is not JSON");
  if (!parsed->is_object()) return fail("the manifest is not an object");
  const json& manifest = *parsed;

  auto version = text_member(manifest, "version", true);
  if (!version) return fail(version.error());
  auto offered = SemVer::parse(without_v(*version));
  if (!offered) return fail(offered.error());
  auto running = SemVer::parse(current_version);
  if (!running) return fail(running.error());
  // Equal or older returns no update before any platform lookup, so a manifest lacking this
  // platform is not an error when nothing newer is offered. For example, "v0.3.27" against
  // "0.3.26" is newer, while "1.0.0-rc.1" against "1.0.0" is not.
  if (precedence(*offered, *running) <= 0) return std::optional<Update>();

  // Without "platforms", "url" and "signature" come from the top level; "notes" and "pub_date" are
  // always read from the top level.
  const json* source = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return fail("the manifest's \"platforms\" is not an object");
    auto entry = platforms->find(release_target(target, arch));
    if (entry == platforms->end() || !entry->is_object())
      return fail("the manifest offers nothing for this platform");
    source = &*entry;
  }

  Update update;
  update.current_version = std::string(current_version);
  update.version = std::string(without_v(*version));
  auto notes = text_member(manifest, "notes", false);
  auto date = text_member(manifest, "pub_date", false);
  auto url = text_member(*source, "url", true);
  auto signature = text_member(*source, "signature", true);
  // All four are read before any error is reported; the first one to fail, in the order notes,
  // date, url, signature, gives the message.
  for (const auto* part : {&notes, &date, &url, &signature})
    if (!*part) return fail(part->error());
  update.body = *notes;
  update.date = *date;
  update.download_url = *url;
  update.signature = *signature;
  return std::optional<Update>(std::move(update));
}

}  // namespace plenovar::platform::updater
