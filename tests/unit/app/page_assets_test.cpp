/*
 * Checks that PageAssets serves each file of the source tree's ui folder unchanged at "/" plus its
 * file name, answers only exact paths, and reports the CSP script hashes a page allows. The
 * helpers read the folder from disk, so each test compares the store against the real files rather
 * than a fixed list. csp_hash_source recomputes the hashes of the scripts the GTK shell injects,
 * which every HTML page must carry in order. A hand-built store shows how a page's own hashes
 * follow the global ones.
 */
#include "app/page_assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/gtk/bridge_scripts.h"


namespace plenovar {
namespace {

namespace fs = std::filesystem;

// Root of the source tree, given at build time; the ui folder under it is the reference for what
// the store must hold.
const fs::path kSource = PLENOVAR_TEST_SOURCE_DIR;

// Reads in binary mode so CRLF line ends reach the comparison unchanged; a file that cannot be
// opened yields an empty string.
std::string read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Lists regular files directly inside dir, skipping folders. extension includes its dot, as in
// ".html", and an empty one keeps every file. A missing folder gives an empty list.
std::vector<fs::path> files_in(const fs::path& dir, std::string_view extension = "") {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
      out.push_back(entry.path());
  // Directory order is unspecified, so sorting fixes it; the equality with store.paths() below
  // relies on this sorted order.
  std::sort(out.begin(), out.end());
  return out;
}

// Builds a CSP hash source for text: the SHA-256 of its bytes, Base64-encoded and wrapped as
// 'sha256-…' in single quotes.
std::string csp_hash_source(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // A 32-byte digest encodes to 44 Base64 characters (11 groups of 4, with one '=' pad) plus the
  // NUL that EVP_EncodeBlock writes, so 64 bytes leave room and the zero fill also ends the
  // string.
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

TEST(PageAssets, EveryUiFileByteForByteAtItsPath) {
  const PageAssets store;
  std::vector<std::string> expected_paths;
  for (const auto& file : files_in(kSource / "ui")) {
    const std::string path = "/" + file.filename().string();
    expected_paths.push_back(path);
    auto bytes = store.get(path);
    ASSERT_TRUE(bytes) << path;
    const std::string on_disk = read_bytes(file);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), on_disk) << path;
  }
  // The store lists exactly the files on disk, none more and none fewer, in sorted order.
  EXPECT_EQ(store.paths(), expected_paths);
  for (auto path : {"/index.html", "/app.js", "/style.css"})
    EXPECT_NE(std::find(expected_paths.begin(), expected_paths.end(), path), expected_paths.end());
}

TEST(PageAssets, LookupIsByExactPath) {
  const PageAssets store;
  EXPECT_TRUE(store.get("/index.html"));
  // Case folding, a query, a trailing or doubled slash, dot segments, a folder prefix and
  // surrounding space are none of them normalised away.
  for (auto path : {"index.html", "/INDEX.HTML", "/", "", "/index.html?x", "/index.html/",
                    "/./index.html", "//index.html", "/ui/index.html", "/index", " /index.html"})
    EXPECT_FALSE(store.get(path)) << path;
}

TEST(PageAssets, UiFilesKeepTheirCrlfLineEnds) {
  for (const auto& file : files_in(kSource / "ui")) {
    const std::string text = read_bytes(file);
    ASSERT_TRUE(text.ends_with("\r\n")) << file;
    // Every LF must follow a CR; the at > 0 test keeps a file that starts with LF from reading
    // before its first byte.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << file << " byte " << at;
  }
}

// The scripts the shell injects into every page, as the compiler sees them:
// the GTK backend's bridge (in its private world) and the invoke entry.
std::vector<std::string> injected_scripts() {
  // The order here is the order expected back from script_hashes, since the test compares whole
  // vectors.
  return {std::string(shell::gtk::kBridgeScript), std::string(shell::gtk::kInvokeScript)};
}

TEST(PageAssets, HashSourcesOfTheInjectedScriptsApplyToEveryHtmlPage) {
  std::vector<std::string> expected;
  for (const auto& script : injected_scripts()) expected.push_back(csp_hash_source(script));
  const PageAssets store;
  const auto html_pages = files_in(kSource / "ui", ".html");
  // Guards against a pass that checks no pages at all.
  EXPECT_FALSE(html_pages.empty());
  for (const auto& page : html_pages)
    EXPECT_EQ(store.script_hashes("/" + page.filename().string()), expected) << page;
}

TEST(PageAssets, PageHashesFollowTheGlobalOnes) {
  const std::string_view global[] = {"'sha256-AAAA'"};
  const std::string_view own[] = {"'sha256-BBBB'", "'sha256-CCCC'"};
  const page_store_data::PageHashes pages[] = {{"a.html", own}, {"b.html", {}}};
  // The first argument leaves the store without files; the lookups below use the keys exactly as
  // given, without a leading slash.
  const PageAssets store({}, global, pages);
  EXPECT_EQ(store.script_hashes("a.html"),
            (std::vector<std::string>{"'sha256-AAAA'", "'sha256-BBBB'", "'sha256-CCCC'"}));
  // A page listed with no hashes of its own and a page missing from the table both get only the
  // global hashes.
  EXPECT_EQ(store.script_hashes("b.html"), (std::vector<std::string>{"'sha256-AAAA'"}));
  EXPECT_EQ(store.script_hashes("c.html"), (std::vector<std::string>{"'sha256-AAAA'"}));
}

}  // namespace
}  // namespace plenovar
