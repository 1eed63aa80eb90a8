// The real program's `--prepare-runtime` (download over HTTPS, digest, unpack,
// swap) on three archives made here, beside `curl -o` + `sha256sum` +
// `unzip -q` of the same archives from the same server, in alternating
// order. The program's peak resident memory comes from the kernel at its
// exit and its anonymous memory from /proc while it runs.
//
// The program fetches its runtime from the update server its build names:
// https://localhost:18443 in a test build. Run this inside a network of its
// own (unshare -n) so that the fixed port meets no other program.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_figures.h"
#include "bench_install.h"
#include "build_settings.h"
#include "platform/crypto/sha256.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace fs = std::filesystem;
using namespace plenovar;

namespace {

constexpr const char* kRuntimeId = "0123456789abcdef";
constexpr std::uint16_t kUpdateServerPort = 18443;
constexpr double kRatioAim = 0.5;
constexpr double kPeakRssAimMb = 32.0;

// Text that compresses about as well as source code: words, names, numbers.
class TextMaker {
 public:
  explicit TextMaker(std::uint64_t seed) : random_(seed) {}
  std::string make(std::size_t length) {
    static const char* const kWords[] = {
        "def ", "return ", "self", ".", "(", ")", ":\n    ", "import ", "from ", "class ", "if ", "else:\n",
        "for ", " in ", "None", "True", "False", " = ", ", ", "\n", "    ", "value", "name", "path", "result",
        "config", "# ", "raise ", "Error", "[", "]", "{", "}", "'", "len", "int", "str", "data", "items"};
    std::string text;
    text.reserve(length + 16);
    while (text.size() < length) {
      auto pick = random_() % 60;
      if (pick < std::size(kWords)) {
        text += kWords[pick];
      } else if (pick < 52) {
        text += "name_" + std::to_string(random_() % 5000);
      } else {
        text += std::to_string(random_() % 100000);
      }
    }
    text.resize(length);
    return text;
  }
  std::string bytes(std::size_t length) {
    std::string out(length, '\0');
    for (std::size_t i = 0; i + 8 <= length; i += 8) {
      std::uint64_t value = random_();
      std::memcpy(out.data() + i, &value, 8);
    }
    return out;
  }
  std::size_t log_uniform(std::size_t low, std::size_t high) {
    std::uniform_real_distribution<double> exponent(std::log(static_cast<double>(low)),
                                                    std::log(static_cast<double>(high)));
    return static_cast<std::size_t>(std::exp(exponent(random_)));
  }

 private:
  std::mt19937_64 random_;
};

// "prefix" + n + "suffix", as a file or folder name.
std::string numbered(std::string prefix, long n, const char* suffix = "") {
  prefix += std::to_string(n);
  prefix += suffix;
  return prefix;
}

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 32 files of 8 MB in 4 folders: three quarters random bytes, a quarter text.
void make_large_files(const fs::path& root) {
  TextMaker maker(1);
  for (int i = 0; i < 32; ++i) {
    auto file = root / numbered("part", i % 4) / numbered("file", i, ".bin");
    write(file, i % 4 == 3 ? maker.make(8 << 20) : maker.bytes(8 << 20));
  }
}

// Like an interpreter's library: about 49,000 small text modules in 1,600
// packages, and 400 binary extensions of 20 KB to 1.5 MB.
void make_library_tree(const fs::path& root) {
  TextMaker maker(2);
  for (int i = 0; i < 49000; ++i) {
    int package = i % 1600;
    auto folder = root / "lib" / numbered("pkg", package / 40) / numbered("mod", package);
    write(folder / numbered("m", i, ".py"), maker.make(maker.log_uniform(200, 20000)));
  }
  for (int i = 0; i < 400; ++i)
    write(root / "lib" / "ext" / numbered("e", i, ".pyd"), maker.bytes(maker.log_uniform(20000, 1500000)));
}

// 100,000 files of 1 KB in 100 folders.
void make_small_files(const fs::path& root) {
  TextMaker maker(3);
  for (int i = 0; i < 100000; ++i)
    write(root / numbered("d", i / 1000) / numbered("f", i, ".txt"), maker.make(1024));
}

struct Archive {
  const char* name;
  std::function<void(const fs::path&)> make;
};

int run_shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quoted(const fs::path& path) {
  std::string quoted = "'";
  quoted += path.string();
  quoted += "'";
  return quoted;
}

struct ProgramRun {
  double seconds = 0;
  int exit_code = -1;
  double peak_rss_mb = 0;   // the kernel's high-water mark at exit
  double peak_anon_mb = 0;  // the largest RssAnon seen in /proc while it ran
};

// Reads "name:   1234 kB" from /proc/<pid>/status; 0 when gone.
long status_kb(const std::string& text, const char* name) {
  auto at = text.find(name);
  if (at == std::string::npos) return 0;
  return std::strtol(text.c_str() + at + std::strlen(name), nullptr, 10);
}

ProgramRun run_program(const fs::path& program) {
  ProgramRun run;
  long long start = bench::monotonic_ns();
  pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), program.c_str(), "--prepare-runtime", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string status_path = "/proc/" + std::to_string(pid) + "/status";
  long peak_anon = 0, peak_hwm = 0;
  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    std::ifstream file(status_path);
    std::stringstream text;
    text << file.rdbuf();
    peak_anon = std::max(peak_anon, status_kb(text.str(), "RssAnon:"));
    peak_hwm = std::max(peak_hwm, status_kb(text.str(), "VmHWM:"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.seconds = static_cast<double>(bench::monotonic_ns() - start) / 1e9;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_rss_mb = static_cast<double>(std::max(peak_hwm, usage.ru_maxrss)) / 1024.0;
  run.peak_anon_mb = static_cast<double>(peak_anon) / 1024.0;
  return run;
}

double time_shell(const std::string& command, int& exit_code) {
  long long start = bench::monotonic_ns();
  exit_code = run_shell(command);
  return static_cast<double>(bench::monotonic_ns() - start) / 1e9;
}

struct Figures {
  std::vector<double> ours, theirs, rss, anon;
  int failures = 0;
};

Figures measure(const Archive& kind, const fs::path& work, const fs::path& program_dir) {
  Figures figures;
  fs::path sources = work / "sources";
  fs::path zipped = work / "runtime.zip";
  kind.make(sources);
  run_shell("cd " + shell_quoted(sources) + " && zip -q -r " + shell_quoted(zipped) + " .");
  fs::remove_all(sources);
  auto digest = platform::sha256_file(zipped);
  std::uint64_t size = fs::file_size(zipped);

  testing::TestHttpServer server(testing::serve_file(zipped), testing::test_tls_files(), kUpdateServerPort);
  std::string url = std::string(build::kUpdateOrigin) + "/releases/runtime/" + kRuntimeId + ".zip";

  fs::path install = work / "install";
  bench::copy_program(program_dir, install);
  fs::create_directories(install / "kit");
  std::ofstream(install / "kit" / "runtime.lock.json")
      << "{\"id\":\"" << kRuntimeId << "\",\"url\":\"" << url << "\",\"sha256\":\"" << *digest
      << "\",\"size\":" << size << "}";
  fs::path reference = work / "reference";
  std::string pipeline = "curl -s --cacert " + shell_quoted(testing::test_ca_file()) + " -o " +
                         shell_quoted(reference / "r.zip") + " '" + url + "' && sha256sum " + shell_quoted(reference / "r.zip") +
                         " >/dev/null && unzip -q " + shell_quoted(reference / "r.zip") + " -d " + shell_quoted(reference / "out");

  auto unpacked_entries = [](const fs::path& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); ++it)
      ++count;
    return count;
  };
  std::printf("%s: %.1f MB archive\n", kind.name, static_cast<double>(size) / 1048576.0);
  for (int run = 0; run < bench::kRuns; ++run) {
    auto ours = [&] {
      fs::remove_all(install / "runtime");
      sync();
      auto result = run_program(install / "plenovar-cloud");
      if (result.exit_code != 0 || !fs::exists(install / "runtime" / ".pack")) {
        ++figures.failures;
        std::printf("  the program failed (exit %d)\n", result.exit_code);
      }
      figures.ours.push_back(result.seconds);
      figures.rss.push_back(result.peak_rss_mb);
      figures.anon.push_back(result.peak_anon_mb);
      std::printf("  run %d program   %6.2f s  peak RSS %5.1f MB  peak anonymous %5.1f MB\n", run + 1,
                  result.seconds, result.peak_rss_mb, result.peak_anon_mb);
    };
    auto theirs = [&] {
      fs::remove_all(reference);
      fs::create_directories(reference);
      sync();
      int exit_code = 0;
      double seconds = time_shell(pipeline, exit_code);
      if (exit_code != 0) ++figures.failures;
      figures.theirs.push_back(seconds);
      std::printf("  run %d pipeline  %6.2f s  (exit %d)\n", run + 1, seconds, exit_code);
    };
    if (run % 2 == 0) {
      ours();
      theirs();
    } else {
      theirs();
      ours();
    }
  }
  std::printf("  unpacked entries: program %zu, unzip %zu\n", unpacked_entries(install / "runtime") - 1,
              unpacked_entries(reference / "out"));
  fs::remove_all(install);
  fs::remove_all(reference);
  fs::remove(zipped);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  fs::path program_dir = argc > 1 ? fs::path(argv[1]) : fs::path(PLENOVAR_PROGRAM_DIR);
  bench::print_load("at start");
  const Archive archives[] = {
      {"large files (32 x 8 MB)", make_large_files},
      {"library tree (~50,000 entries)", make_library_tree},
      {"100,000 files of 1 KB", make_small_files},
  };
  struct Row {
    const char* name;
    Figures figures;
  };
  std::vector<Row> rows;
  for (const auto& archive : archives) {
    testing::TempDir work;
    rows.push_back({archive.name, measure(archive, work.path(), program_dir)});
  }
  bench::print_load("at end");

  std::printf("\nmedians of %d runs (program = %s --prepare-runtime)\n", bench::kRuns,
              (program_dir / "plenovar-cloud").c_str());
  for (const auto& [name, figures] : rows) {
    double ours = bench::median(figures.ours), theirs = bench::median(figures.theirs);
    double rss = bench::median(figures.rss), anon = bench::median(figures.anon);
    std::printf("%s%s\n", name, figures.failures ? "  (some runs failed)" : "");
    std::printf("  program %.2f s, curl + sha256sum + unzip %.2f s\n", ours, theirs);
    bench::print_against_aim("ratio program / pipeline", ours / theirs, "x", "<= 0.50", ours / theirs <= kRatioAim);
    bench::print_against_aim("peak RSS of the program", rss, "MB", "< 32", rss < kPeakRssAimMb);
    std::printf("  %-44s %8.2f MB\n", "peak anonymous memory of the program", anon);
  }
  return 0;
}
