// Download, digest and unpack of a generated ~200 MB runtime archive from a
// local HTTPS server, beside curl + sha256sum + unzip of the same archive.
// Prints figures only.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <random>

#include "platform/sha256.h"
#include "platform/task_runtime.h"
#include "runtime/download.h"
#include "runtime/unpack.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace fs = std::filesystem;
using namespace plenovar;

namespace {

// A quarter text that compresses well, the rest random bytes, in files of 8 MB.
void write_sources(const fs::path& folder) {
  std::mt19937_64 random(42);
  std::vector<char> block(1 << 20);
  for (int file = 0; file < 32; ++file) {
    fs::create_directories(folder / ("part" + std::to_string(file % 4)));
    std::ofstream out(folder / ("part" + std::to_string(file % 4)) / ("file" + std::to_string(file) + ".bin"),
                      std::ios::binary);
    for (int mb = 0; mb < 8; ++mb) {
      if (file % 4 != 3) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
          std::uint64_t value = random();
          std::memcpy(block.data() + i, &value, 8);
        }
      } else {
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = "runtime log line 0123456789\n"[i % 28];
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  testing::TempDir work;
  fs::path sources = work.mkdir("sources");
  write_sources(sources);
  fs::path archive = work.path() / "runtime.zip";
  std::string zip_command = "cd '" + sources.string() + "' && zip -q -r '" + archive.string() + "' .";
  if (std::system(zip_command.c_str()) != 0) return 1;
  fs::remove_all(sources);
  auto digest = platform::sha256_file(archive);
  std::uint64_t size = fs::file_size(archive);

  testing::TestHttpServer server(testing::serve_file(archive), testing::test_tls_files());
  std::string url = server.url("/releases/runtime/0123456789abcdef.zip");

  // Ours: the product's download, digest and unpack.
  fs::path install = work.mkdir("install");
  runtime::RuntimeLock lock{"0123456789abcdef", url, *digest, size};
  platform::TaskRuntime tasks;
  auto start = std::chrono::steady_clock::now();
  auto downloaded = runtime::download_runtime_archive(install, lock, tasks);
  auto installed = downloaded ? platform::TaskRuntime::join(tasks.spawn_blocking([&] {
    return runtime::install_runtime_archive(install, install / runtime::kPartFileName, lock.id);
  })) : downloaded;
  double ours = seconds_since(start);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  if (!installed) std::printf("preparation failed: %s\n", installed.error().c_str());

  // Reference: curl -o, sha256sum, unzip -q of the same archive.
  fs::path reference = work.mkdir("reference");
  std::string command = "curl -s --cacert '" + testing::test_ca_file() + "' -o '" + (reference / "r.zip").string() +
                        "' '" + url + "' && sha256sum '" + (reference / "r.zip").string() +
                        "' >/dev/null && unzip -q '" + (reference / "r.zip").string() + "' -d '" +
                        (reference / "out").string() + "'";
  start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double theirs = seconds_since(start);

  std::printf("archive: %.1f MB\n", static_cast<double>(size) / 1048576.0);
  std::printf("ours (download + digest + unpack): %.2f s\n", ours);
  std::printf("curl -o + sha256sum + unzip -q:    %.2f s (exit %d)\n", theirs, status);
  std::printf("ratio ours / reference: %.2f\n", ours / theirs);
  std::printf("peak RSS of this process: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
