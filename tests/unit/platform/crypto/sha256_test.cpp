/*
 * Checks sha256_file against known digests, including input larger than one read block. Also
 * checks its error for paths it cannot read and the lower-case hex helpers.
 */
#include "platform/crypto/sha256.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace plenovar::platform {
namespace {

using testing::TempDir;

TEST(Sha256, KnownDigestsAcrossBlockBoundaries) {
  TempDir dir;
  EXPECT_EQ(*sha256_file(dir.write("empty", "")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*sha256_file(dir.write("abc", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Larger than one read block, so the blocks must be fed in order.
  EXPECT_EQ(*sha256_file(dir.write("three-million", std::string(3'000'000, 'a'))),
            "2a152c894398719c0570f83fac34ac03a0f6e8e474b995c2403aa5434f7b9dd4");
}

TEST(Sha256, UnreadableFileGivesTheMessage) {
  TempDir dir;
  // A missing file and a folder both give the same message.
  EXPECT_EQ(sha256_file(dir.path() / "missing").error(), "一時ファイルを読めません");
  EXPECT_EQ(sha256_file(dir.mkdir("folder")).error(), "一時ファイルを読めません");
}

TEST(Sha256, HexTextIsTwoLowerCaseDigitsPerByte) {
  const unsigned char digest[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(digest_hex(digest), "000fa0ff");
  std::string text = "xx";
  // The text already holds two characters, the hex width of one byte. Only the remaining three
  // bytes are appended, giving "xx0fa0ff".
  digest_hex_tail(text, digest);
  EXPECT_EQ(text, "xx0fa0ff");
}

}  // namespace
}  // namespace plenovar::platform
