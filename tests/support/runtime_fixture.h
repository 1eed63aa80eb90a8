// Helpers for runtime download and preparation tests: archive bytes, their
// lock, and HTTP clients that send the lock's address to a test server.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/runtime_lock.h"
#include "platform/net/http_client.h"

namespace plenovar::testing {

std::string random_bytes(std::size_t count, std::uint32_t seed = 7);
std::string sha256_hex(const std::string& bytes);

// A lock for these bytes with an id of 16 hex digits, fetched from url.
runtime::RuntimeLock lock_for(const std::string& bytes, const std::string& url,
                              const std::string& id = "0123456789abcdef");

// The lock file text that read_runtime_lock accepts for these bytes.
std::string lock_file_for(const std::string& bytes, const std::string& id = "0123456789abcdef");

// Real libcurl clients (trusting the test CA) that replace the origin
// "from" of every request URL with "to"; counts the clients built.
platform::HttpClientFactory redirecting_clients(std::string from, std::string to,
                                                std::atomic<int>* built = nullptr);

}  // namespace plenovar::testing
