// SHA-256 of a file, read in fixed-size blocks so that no file is ever held
// in memory, or of bytes fed piece by piece; and the lower-case hexadecimal
// form of a digest.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/result.h"

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace plenovar::platform {

// A digest fed piece by piece.
class Sha256 {
 public:
  // Nothing when the crypto library cannot set one up.
  static std::optional<Sha256> start();

  void add(std::span<const char> bytes);
  // 64 lower-case hexadecimal digits of everything added; nothing when the
  // crypto library failed on the way.
  std::optional<std::string> finish();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const;
  };
  explicit Sha256(EVP_MD_CTX* context) : context_(context) {}
  std::unique_ptr<EVP_MD_CTX, Free> context_;
  bool failed_ = false;
};

// 64 lower-case hexadecimal digits, or "一時ファイルを読めません".
Result<std::string> sha256_file(const std::filesystem::path& path);

// Appends two lower-case hexadecimal digits for every byte after the first.
void digest_hex_tail(std::string& text, std::span<const unsigned char> digest);

// Two lower-case hexadecimal digits per byte, the first byte first.
std::string digest_hex(std::span<const unsigned char> digest);

}  // namespace plenovar::platform
