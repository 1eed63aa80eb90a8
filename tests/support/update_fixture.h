// Update packages and signatures as a release makes them, signed with the
// test build's minisign key (build/test-keys).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zip_builder.h"

namespace plenovar::testing {

std::string base64(std::string_view bytes);

// The public key as the configuration holds it, and the secret key's file.
std::string test_pubkey();
std::filesystem::path test_secret_key();

// The base64 of a minisign signature file over the bytes, made by the
// minisign program ("ED" prehashed, or the legacy "Ed").
std::string minisign(std::string_view bytes, std::string_view trusted_comment,
                     const std::filesystem::path& secret_key = test_secret_key(), bool legacy = false);

// The trusted comment the release script writes.
std::string release_comment(std::string_view version, std::string_view platform = "linux-x86_64");

// The bytes of a ZIP archive of the items.
std::string zip_of(const std::vector<ZipItem>& items);

// A small program for this machine (a copy of /bin/true), the same with
// another processor in its header, and a second program that differs.
std::string this_platform_program();
std::string other_processor_program();
std::string second_program();

}  // namespace plenovar::testing
