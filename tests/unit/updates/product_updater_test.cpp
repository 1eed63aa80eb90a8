/*
 * Tests the updater path, from the signed release comment to the installed files.
 * parse_signed_release and check_signed_release are checked directly. UpdaterFixture then serves a
 * manifest, a package and redirects from a local TLS server and builds an Updater limited to its
 * install folder's product files. The tests run check, download, verify and install in that order,
 * then probe error answers and redirects.
 */
#include "updates/product_updater.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/fs/files.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "update_fixture.h"
#include "updates/signed_release.h"

namespace plenovar::updates {
namespace {

namespace fs = std::filesystem;
using platform::updater::Update;
using platform::updater::Updater;
using platform::updater::UpdaterSettings;
using testing::TempDir;

TEST(SignedRelease, TheCommentNamesVersionAndTarget) {
  // Only version and target are read from the comment. Each bad line lacks one of them, has an
  // empty version or repeats version, and each must fail to parse.
  auto release = parse_signed_release("timestamp:1\tversion:0.4.0 target:linux-x86_64");
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "0.4.0");
  EXPECT_EQ(release->target, "linux-x86_64");
  for (std::string bad : {"timestamp:1 file:package", "version:0.4.0", "target:linux-x86_64",
                          "version: target:linux-x86_64", "version:0.4.0 version:0.5.0 target:linux-x86_64"})
    EXPECT_FALSE(parse_signed_release(bad)) << bad;
}

// The arguments are the signed release, the manifest's offered version, the running 0.3.26 and
// this platform. A release is accepted only for the same target and the offered version (a leading
// v is allowed), and only when it is newer than the running one. A pre-release of the running
// version and a non-version are refused.
TEST(SignedRelease, OnlyTheOfferedNewerVersionForThisPlatform) {
  struct Case {
    std::string version, target, offered;
    bool accepted;
  } cases[] = {
      {"0.4.0", "linux-x86_64", "0.4.0", true},
      {"v0.4.0", "linux-x86_64", "0.4.0", true},
      {"0.4.0", "windows-x86_64", "0.4.0", false},   // another platform's package
      {"0.4.0", "linux-aarch64", "0.4.0", false},
      {"0.3.27", "linux-x86_64", "0.4.0", false},    // not what the manifest offered
      {"0.3.25", "linux-x86_64", "0.3.25", false},   // a downgrade, whatever the manifest says
      {"0.3.26", "linux-x86_64", "0.3.26", false},   // the running version
      {"0.3.26-rc.1", "linux-x86_64", "0.3.26-rc.1", false},
      {"x", "linux-x86_64", "x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_signed_release({c.version, c.target}, c.offered, "0.3.26", "linux-x86_64").has_value(),
              c.accepted)
        << c.version << " " << c.target;
}

// An install folder with this build's product files, a prepared runtime
// and a user's file, and a package for it.
struct UpdaterFixture {
  UpdaterFixture() {
    // The handler reads signature, package and redirect_to through this at each request, so a test
    // that changes redirect_to changes the next answer.
    server.set_handler([this](const testing::TestRequest& request) {
      testing::TestResponse response;
      if (request.target == "/latest/linux/x86_64") {
        response.body = nlohmann::json{{"version", "0.4.0"}, {"url", server.url("/pkg")}, {"signature", signature}}
                            .dump();
      } else if (request.target == "/pkg") {
        response.body = package;
      } else if (request.target.starts_with("/moved")) {
        response.status = 302;
        response.headers = {{"Location", redirect_to}};
      } else {
        response.status = 404;
      }
      return response;
    });
    // runtime/.pack lies outside the product rules and must survive an install unchanged.
    executable = install.write("plenovar-cloud", testing::this_platform_program());
    fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    install.write("kit/launcher.py", "old kit");
    install.write("kit/runtime.lock.json", "old lock");
    install.write("runtime/.pack", "0123456789abcdef");
  }

  // A bound of minutes on each request: a request (with all its redirects:
  // up to six TLS exchanges) on a loaded machine under a sanitizer can take
  // longer than the program's own 20 s, and slowness is no failure here.
  Result<Updater> updater(std::string endpoint_path = "/latest/{{target}}/{{arch}}") const {
    UpdaterSettings settings;
    settings.endpoint = server.url(endpoint_path);
    settings.pubkey = testing::test_pubkey();
    settings.current_version = "0.3.26";
    settings.target = "linux";
    settings.arch = "x86_64";
    settings.extra_ca_file = testing::test_ca_file();
    // Only the program and kit are product files here, unlike the swap tests, which add a window
    // module.
    add_product_rules(settings, {install.path(), "plenovar-cloud", {"plenovar-cloud", "kit"}});
    return Updater::build(settings, std::chrono::minutes(10));
  }

  TempDir install;
  fs::path executable;
  std::string package = testing::zip_of({{"plenovar-cloud", testing::second_program(), true, 0100755},
                                         {"kit/launcher.py", "new kit"},
                                         {"kit/runtime.lock.json", "new lock"}});
  // The signature covers these package bytes with a comment naming 0.4.0, the version the manifest
  // offers.
  std::string signature = testing::minisign(package, testing::release_comment("0.4.0"));
  std::string redirect_to;
  // The empty handler is replaced in the constructor. The server is declared last, so it is
  // destroyed first, before the strings its handler reads.
  testing::TestHttpServer server{[](const testing::TestRequest&) { return testing::TestResponse{}; },
                                 testing::test_tls_files()};
};

TEST(Updater, ChecksDownloadsAndInstallsOnlyAVerifiedPackage) {
  UpdaterFixture f;
  auto updater = f.updater();
  ASSERT_TRUE(updater);
  auto found = updater->check();
  ASSERT_TRUE(found && *found) << (found ? "" : found.error());

  std::uint64_t seen = 0;
  std::optional<std::uint64_t> total;
  // The callback gets each piece's size and the total when it is known; the pieces must add up to
  // the package size.
  auto bytes = updater->download(**found, [&](std::size_t n, std::optional<std::uint64_t> t) {
    seen += n;
    total = t;
  });
  ASSERT_TRUE(bytes);
  EXPECT_EQ(seen, f.package.size());
  EXPECT_EQ(total, f.package.size());

  // A valid signature of other bytes, or of these bytes as another release.
  for (const auto& signature : {testing::minisign("something else", testing::release_comment("0.4.0")),
                                testing::minisign(f.package, testing::release_comment("0.4.0", "windows-x86_64")),
                                testing::minisign(f.package, testing::release_comment("0.3.25"))}) {
    Update forged = **found;
    forged.signature = signature;
    EXPECT_FALSE(updater->verify(*bytes, forged));
    EXPECT_FALSE(updater->install(forged, *bytes));
    // Each refusal must leave the installed program as this build's.
    EXPECT_EQ(testing::file_bytes(f.executable), testing::this_platform_program());
  }

  ASSERT_TRUE(updater->install(**found, *bytes));
  EXPECT_EQ(testing::file_bytes(f.executable), testing::second_program());
  EXPECT_EQ(testing::file_bytes(f.install.path() / "kit/launcher.py"), "new kit");
  // runtime/.pack is not a product file, so it keeps its bytes through the install.
  EXPECT_EQ(testing::file_bytes(f.install.path() / "runtime/.pack"), "0123456789abcdef");

  Update missing = **found;
  missing.download_url = f.server.url("/nothing");
  auto not_found = updater->download(missing, nullptr);
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error(), "the update server answered 404");
  // Default settings must not produce an updater.
  EXPECT_FALSE(Updater::build(UpdaterSettings{}, std::chrono::seconds(1)));
}

TEST(Updater, FollowsUpToFiveHttpsRedirectsForTheManifestAndThePackage) {
  UpdaterFixture f;
  f.redirect_to = f.server.url("/latest/linux/x86_64");
  // The check asks /moved/linux/x86_64, which redirects to the real manifest path.
  auto updater = f.updater("/moved/{{target}}/{{arch}}");
  auto found = updater->check();
  ASSERT_TRUE(found && *found) << (found ? "" : found.error());

  Update moved = **found;
  moved.download_url = f.server.url("/moved-package");
  f.redirect_to = f.server.url("/pkg");
  auto bytes = updater->download(moved, nullptr);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, f.package);

  // A loop ends after five redirects; a redirect to http from https is refused.
  f.redirect_to = f.server.url("/moved-again");
  std::size_t before = f.server.requests().size();
  EXPECT_FALSE(updater->check());
  EXPECT_EQ(f.server.requests().size() - before, 6u);
  // The plain server gets no TLS files, so its URL is http; the test expects the redirect to be
  // refused before that server sees any request.
  testing::TestHttpServer plain(testing::serve_bytes(f.package));
  f.redirect_to = plain.url("/pkg");
  EXPECT_FALSE(updater->download(moved, nullptr));
  EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace plenovar::updates
