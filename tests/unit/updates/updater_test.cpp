/*
 * Exercises the updater with real minisign signatures. The minisign command line signs with the
 * test key pair in the build folder. The tests cover verify_minisign, manifest parsing against a
 * current version, replacing an executable in place, and the Updater's check, download and install
 * steps against a local TLS server. sign_with and test_pubkey return the base64 of whole .minisig
 * and .pub files, the form that manifests and build settings carry. These tests therefore need the
 * minisign tool to be runnable through std::system.
 */
#include "platform/updater/updater.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "platform/files.h"
#include "platform/updater/manifest.h"
#include "platform/updater/minisign.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace plenovar::platform::updater {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Holds updater.pub and updater.key; updater.pub must equal build::kUpdaterPubkey, as the first
// Minisign test checks.
const fs::path kKeys = fs::path(PLENOVAR_TEST_BINARY_DIR) / "test-keys";

// Standard padded base64. Each full 3-byte group gives 4 characters. A 1-byte tail gives 2
// characters plus "==", and a 2-byte tail gives 3 characters plus "=". For example, "ab" gives n =
// 0x616200, whose 6-bit groups 24, 22 and 8 give "YWI" and then "=".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Uses libsodium's original padded variant. The buffer is as long as the text, which is enough
// because decoding never grows the data. It is shrunk to the decoded length, and any invalid
// character returns false.
bool decode_for_test(std::string_view text, std::string& out) {
  out.assign(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out.resize(length);
  return true;
}

// A real minisign signature of the bytes, as the update server would serve
// it: the base64 of the whole .minisig file.
std::string sign_with(const fs::path& secret_key, std::string_view bytes, bool legacy = false,
                      const std::string& comment = "timestamp:1 file:package") {
  // minisign signs files, so the bytes go to a scratch file first. -t sets the trusted comment and
  // -l asks for a legacy signature. The resulting .minisig is read back and base64-encoded.
  TempDir scratch;
  auto file = scratch.write("package", bytes);
  auto sig = scratch.path() / "package.minisig";
  std::string command = "minisign -S -s '" + secret_key.string() + "' -m '" + file.string() + "' -x '" +
                        sig.string() + "' -t '" + comment + "'" + (legacy ? " -l" : "") + " >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return base64(*read_file(sig));
}

std::string test_pubkey() { return base64(*read_file(kKeys / "updater.pub")); }

// Parsed from the same base64 file text that the built-in key uses.
MinisignKey test_key() { return *parse_minisign_public_key(test_pubkey()); }

TEST(Minisign, BuildPubkeyIsTheTestKeyAndParses) {
  EXPECT_EQ(std::string(build::kUpdaterPubkey), test_pubkey());
  auto built_in = parse_minisign_public_key(build::kUpdaterPubkey);
  ASSERT_TRUE(built_in);
  const std::string package = "the package";
  EXPECT_TRUE(verify_minisign(package, sign_with(kKeys / "updater.key", package), *built_in));
  // Text that is not base64 is refused. A well-formed file whose key line is far too short for a
  // key is refused as well.
  EXPECT_FALSE(parse_minisign_public_key("not base64!"));
  EXPECT_FALSE(parse_minisign_public_key(base64("untrusted comment: x\nRWQ=\n")));
}

TEST(Minisign, PrehashedAndLegacySignaturesVerify) {
  std::string package = "new executable bytes\n";
  auto key = test_key();
  EXPECT_TRUE(verify_minisign(package, sign_with(kKeys / "updater.key", package), key));
  // Passing true adds -l, so the same key must also verify a legacy signature.
  EXPECT_TRUE(verify_minisign(package, sign_with(kKeys / "updater.key", package, true), key));
}

TEST(Minisign, RefusesTamperedFilesOtherKeysAndChangedComments) {
  std::string package = "new executable bytes\n";
  auto key = test_key();
  auto signature = sign_with(kKeys / "updater.key", package);
  EXPECT_FALSE(verify_minisign("new executable bytes!", signature, key));

  TempDir other;
  auto pub = other.path() / "o.pub";
  auto sec = other.path() / "o.key";
  // -G makes a fresh key pair and -W skips the password, so the signature below carries another
  // key's id.
  ASSERT_EQ(std::system(("minisign -G -W -p '" + pub.string() + "' -s '" + sec.string() + "' >/dev/null").c_str()), 0);
  auto foreign = verify_minisign(package, sign_with(sec, package), key);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "the signature was made with another key");

  // The same signature line and global signature under a changed comment.
  std::string file;
  ASSERT_TRUE(decode_for_test(signature, file));
  // The trusted comment is covered by the global signature. Replacing the 11 characters
  // "timestamp:1" with "timestamp:2" keeps the signature line valid but breaks the global
  // signature.
  auto at = file.find("timestamp:1");
  file.replace(at, 11, "timestamp:2");
  auto changed = verify_minisign(package, base64(file), key);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "the trusted comment does not match its signature");
  // Text that is not base64 yields a failure result.
  EXPECT_FALSE(verify_minisign(package, "@@@", key));
}

TEST(Manifest, OnlyANewerVersionIsAnUpdate) {
  const std::string signed_entry = R"("url":"https://x/p","signature":"c2ln")";
  auto newer = parse_manifest(R"({"version":"0.3.27","notes":"直しました","pub_date":"2025-01-01T00:00:00Z",)" +
                                  signed_entry + "}",
                              "0.3.26", "linux", "x86_64");
  // The result is nested: the outer level holds a parse failure, and the inner level is empty when
  // the version is not newer.
  ASSERT_TRUE(newer && *newer);
  EXPECT_EQ((*newer)->version, "0.3.27");
  EXPECT_EQ((*newer)->body, "直しました");
  EXPECT_EQ((*newer)->download_url, "https://x/p");
  EXPECT_EQ((*newer)->signature, "c2ln");

  // Versions compare as semantic versions. A leading "v" is accepted. A prerelease of a newer
  // version counts as newer, while a prerelease of the current version ranks below it.
  struct Case {
    std::string version;
    bool update;
  } cases[] = {{"0.3.26", false}, {"0.3.25", false}, {"v0.4.0", true}, {"0.3.27-rc.1", true},
               {"0.3.26-rc.1", false}, {"1.0.0", true}};
  for (const auto& c : cases) {
    auto answer = parse_manifest(R"({"version":")" + c.version + "\"," + signed_entry + "}", "0.3.26", "linux",
                                 "x86_64");
    ASSERT_TRUE(answer) << c.version;
    EXPECT_EQ(answer->has_value(), c.update) << c.version;
  }
}

TEST(Manifest, PlatformEntriesAndBadManifests) {
  // A platforms map keyed "target-arch" supplies url and signature. With no notes, body is empty.
  auto entry = parse_manifest(
      R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"https://x/l","signature":"cw=="}}})", "0.3.26",
      "linux", "x86_64");
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->download_url, "https://x/l");
  EXPECT_EQ((*entry)->body, "");
  // All of these are refused: empty text, a non-object, an unparsable version, no url or
  // signature, a url that is not a string, and a platforms map with no linux-x86_64 entry.
  for (std::string bad : {"", "[]", R"({"version":"x"})", R"({"version":"0.4.0"})",
                          R"({"version":"0.4.0","url":1,"signature":"s"})",
                          R"({"version":"0.4.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"})
    EXPECT_FALSE(parse_manifest(bad, "0.3.26", "linux", "x86_64")) << bad;
  // The {{target}} and {{arch}} placeholders in the endpoint are replaced by the platform values.
  EXPECT_EQ(manifest_url("https://h/latest/{{target}}/{{arch}}", "linux", "x86_64"),
            "https://h/latest/linux/x86_64");
}

TEST(ReplaceExecutable, PutsTheNewBytesInPlaceKeepingThePermissions) {
  TempDir dir;
  auto exe = dir.write("plenovar-cloud", "old");
  // Permissions other than the defaults are set so that keeping them can be told apart from
  // resetting them.
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(replace_executable(exe, "new program"));
  EXPECT_EQ(*read_file(exe), "new program");
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // No plenovar-cloud.update file is left beside the target, and replacing a file that does not
  // exist fails.
  EXPECT_FALSE(fs::exists(dir.path() / "plenovar-cloud.update"));
  EXPECT_FALSE(replace_executable(dir.path() / "missing", "x"));
}

TEST(Updater, ChecksDownloadsAndInstallsOnlyAVerifiedPackage) {
  // The package is large enough that progress may come in several calls. The callback sums n and
  // keeps the last total it was given.
  const std::string package(300'000, 'p');
  const std::string signature = sign_with(kKeys / "updater.key", package);
  // The server starts with a placeholder handler because the package URL, including its port, is
  // known only once the server runs.
  testing::TestHttpServer server(
      [](const testing::TestRequest&) { return testing::TestResponse{}; },
      testing::test_tls_files());
  std::string package_url = server.url("/pkg");
  server.set_handler([&](const testing::TestRequest& request) {
    testing::TestResponse response;
    if (request.target == "/latest/linux/x86_64")
      response.body = nlohmann::json{{"version", "0.4.0"}, {"url", package_url}, {"signature", signature}}.dump();
    else if (request.target == "/pkg")
      response.body = package;
    else
      response.status = 404;
    return response;
  });
  TempDir dir;
  UpdaterSettings settings;
  settings.endpoint = server.url("/latest/{{target}}/{{arch}}");
  settings.pubkey = test_pubkey();
  settings.current_version = "0.3.26";
  settings.target = "linux";
  settings.arch = "x86_64";
  // The test server's certificate is trusted through this extra CA file.
  settings.extra_ca_file = testing::test_ca_file();
  settings.executable = dir.write("plenovar-cloud", "old");
  auto updater = Updater::build(settings, std::chrono::seconds(20));
  ASSERT_TRUE(updater);
  auto found = updater->check();
  ASSERT_TRUE(found && *found) << (found ? "" : found.error());

  std::uint64_t seen = 0;
  std::optional<std::uint64_t> total;
  auto bytes = updater->download(**found, [&](std::size_t n, std::optional<std::uint64_t> t) {
    seen += n;
    total = t;
  });
  ASSERT_TRUE(bytes);
  EXPECT_EQ(seen, package.size());
  // The announced total equals the package size.
  EXPECT_EQ(total, package.size());

  Update forged = **found;
  forged.signature = sign_with(kKeys / "updater.key", "something else");
  // install checks the bytes against the update's signature. A valid signature of other bytes is
  // refused, and the old file stays in place.
  EXPECT_FALSE(updater->install(forged, *bytes));
  EXPECT_EQ(*read_file(settings.executable), "old");
  ASSERT_TRUE(updater->install(**found, *bytes));
  EXPECT_EQ(*read_file(settings.executable), package);

  Update missing = **found;
  missing.download_url = server.url("/nothing");
  // The 404 from the server is a download failure; a null progress callback is accepted.
  EXPECT_FALSE(updater->download(missing, nullptr));
  // Default-constructed settings fail to build an updater.
  EXPECT_FALSE(Updater::build(UpdaterSettings{}, std::chrono::seconds(1)));
}

}  // namespace
}  // namespace plenovar::platform::updater
