/*
 * Tests minisign public key parsing and signature checks, using keys and signatures from the
 * update fixture's helpers. Each signature carries the trusted comment "timestamp:1 file:package",
 * which verify_minisign returns on success. On failure it gives an error text, which the tests
 * compare word for word.
 */
#include "platform/crypto/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>

#include "build_settings.h"
#include "temp_dir.h"
#include "update_fixture.h"

namespace plenovar::platform {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using testing::TempDir;

// Decoded base64 is never longer than its text, so a buffer of text.size() bytes is enough.
// sodium_base642bin returns nonzero on bad input and otherwise reports the real length, to which
// the buffer is cut.
bool decode_for_test(std::string_view text, std::string& out) {
  out.assign(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out.resize(length);
  return true;
}

// legacy asks the helper for the older signature form instead of the prehashed one.
std::string sign_with(const fs::path& secret_key, std::string_view bytes, bool legacy = false) {
  return testing::minisign(bytes, "timestamp:1 file:package", secret_key, legacy);
}

std::string test_pubkey() { return testing::test_pubkey(); }

// Dereferences the result without a check; the first test shows that this key parses.
MinisignKey test_key() { return *parse_minisign_public_key(test_pubkey()); }

TEST(Minisign, BuildPubkeyIsTheTestKeyAndParses) {
  // The built-in updater key must equal the test key, so a test build accepts signatures made with
  // the test secret key.
  EXPECT_EQ(std::string(build::kUpdaterPubkey), test_pubkey());
  auto built_in = parse_minisign_public_key(build::kUpdaterPubkey);
  ASSERT_TRUE(built_in);
  const std::string package = "the package";
  EXPECT_TRUE(verify_minisign(package, sign_with(testing::test_secret_key(), package), *built_in));
  EXPECT_FALSE(parse_minisign_public_key("not base64!"));
  // Valid base64 of a key file whose key line is far too short to hold a key.
  EXPECT_FALSE(parse_minisign_public_key(base64("untrusted comment: x\nRWQ=\n")));
}

TEST(Minisign, PrehashedAndLegacySignaturesVerify) {
  std::string package = "new executable bytes\n";
  auto key = test_key();
  EXPECT_EQ(verify_minisign(package, sign_with(testing::test_secret_key(), package), key), "timestamp:1 file:package");
  EXPECT_EQ(verify_minisign(package, sign_with(testing::test_secret_key(), package, true), key),
            "timestamp:1 file:package");
}

TEST(Minisign, RefusesTamperedFilesOtherKeysAndChangedComments) {
  std::string package = "new executable bytes\n";
  auto key = test_key();
  auto signature = sign_with(testing::test_secret_key(), package);
  EXPECT_FALSE(verify_minisign("new executable bytes!", signature, key));

  TempDir other;
  auto pub = other.path() / "o.pub";
  auto sec = other.path() / "o.key";
  // Makes a second key pair with the minisign tool, with -W for no password. The tool must be on
  // the path.
  ASSERT_EQ(std::system(("minisign -G -W -p '" + pub.string() + "' -s '" + sec.string() + "' >/dev/null").c_str()), 0);
  auto foreign = verify_minisign(package, sign_with(sec, package), key);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "the signature was made with another key");

  // The same signature line and global signature under a changed comment.
  std::string file;
  ASSERT_TRUE(decode_for_test(signature, file));
  auto at = file.find("timestamp:1");
  // The replacement has the same length, so only the trusted comment changes while the signature
  // line and global signature stay as they were.
  file.replace(at, 11, "timestamp:2");
  auto changed = verify_minisign(package, base64(file), key);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "the trusted comment does not match its signature");
  // Text that is not base64 is refused as well.
  EXPECT_FALSE(verify_minisign(package, "@@@", key));
}

}  // namespace
}  // namespace plenovar::platform
