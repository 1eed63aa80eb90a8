// The real program's `--prepare-runtime` (download over HTTPS, digest, unpack,
// swap) on five archives made here, beside what a user would run on the same
// archives from the same server: the best of today's tools (`curl` +
// `openssl dgst -sha256` + `bsdtar -x`) and the common ones (`curl` +
// `sha256sum` + `unzip -q`). Every shape runs on all the CPUs this process may
// use, pinned to one and pinned to two of them; the program and the
// references are pinned alike and run interleaved, in a rotating order, so
// that the machine's other work weighs on all of them.
//
// For each run: wall time, CPU time (user + system, the children of a
// pipeline included), and the program's peak resident memory (the kernel's
// high-water mark at exit), peak anonymous memory and most threads at once
// (both sampled from /proc while it runs).
//
//   runtime_prepare [PROGRAM_DIR [BASELINE_DIR]] [--shapes=a,b] [--cores=all,1,2]
//
// BASELINE_DIR, when given, holds another build of the program (an earlier
// one), measured in the same runs. Shapes: large, one-file, library, 100k,
// 200k. The program fetches its runtime from the update server its build
// names (https://localhost:18443 in a test build): run this inside a
// network of its own (unshare -n) so that the fixed port meets no other
// program.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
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
constexpr double kRatioAimAllCores = 0.5;
constexpr double kRatioAimOneCore = 0.8;
constexpr double kPeakRssAimMb = 24.0;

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

// One file of 512 MB of text: a single deflate stream, which no thread can
// share with another.
void make_one_large_text_file(const fs::path& root) {
  TextMaker maker(4);
  fs::create_directories(root / "data");
  std::ofstream out(root / "data" / "corpus.txt", std::ios::binary);
  for (int i = 0; i < 64; ++i) {
    std::string piece = maker.make(8 << 20);
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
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

// `count` text files of `length` bytes, 1,000 a folder.
std::function<void(const fs::path&)> small_files(int count, std::size_t length) {
  return [count, length](const fs::path& root) {
    TextMaker maker(3);
    for (int i = 0; i < count; ++i)
      write(root / numbered("d", i / 1000) / numbered("f", i, ".txt"), maker.make(length));
  };
}

struct Shape {
  const char* key;
  const char* name;
  std::function<void(const fs::path&)> make;
};

// One word for sh -c, whatever the path holds: a ' inside becomes '\''.
std::string shell_quoted(const fs::path& path) {
  std::string quoted = "'";
  for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return quoted;
}

// The CPUs a run is pinned to: all of this process's, or its first one or two.
struct CoreSetting {
  std::string key;  // "all", "1", "2"
  cpu_set_t cpus;
  int count = 0;
  std::string list;  // "0,1"
};

std::optional<CoreSetting> core_setting(const std::string& key) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return std::nullopt;
  int wanted = key == "all" ? CPU_COUNT(&mine) : std::atoi(key.c_str());
  if (wanted <= 0 || wanted > CPU_COUNT(&mine)) return std::nullopt;
  CoreSetting setting{key, {}, 0, ""};
  CPU_ZERO(&setting.cpus);
  for (int cpu = 0; cpu < CPU_SETSIZE && setting.count < wanted; ++cpu) {
    if (!CPU_ISSET(cpu, &mine)) continue;
    CPU_SET(cpu, &setting.cpus);
    ++setting.count;
    if (!setting.list.empty()) setting.list += ',';
    setting.list += std::to_string(cpu);
  }
  return setting;
}

struct ChildRun {
  double seconds = 0;
  double cpu_seconds = 0;
  int exit_code = -1;
  double peak_rss_mb = 0;   // the kernel's high-water mark at exit
  double peak_anon_mb = 0;  // the largest RssAnon seen in /proc while it ran
  long peak_threads = 0;    // the most threads seen in /proc while it ran
};

// Reads "name:   1234 kB" from /proc/<pid>/status; 0 when gone.
long status_value(const std::string& text, const char* name) {
  auto at = text.find(name);
  if (at == std::string::npos) return 0;
  return std::strtol(text.c_str() + at + std::strlen(name), nullptr, 10);
}

double seconds_of(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// Runs argv pinned to the setting's CPUs; watches the process until it ends.
ChildRun run_pinned(const std::vector<std::string>& argv, const CoreSetting& cores) {
  ChildRun run;
  long long start = bench::monotonic_ns();
  pid_t pid = fork();
  if (pid == 0) {
    sched_setaffinity(0, sizeof cores.cpus, &cores.cpus);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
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
    peak_anon = std::max(peak_anon, status_value(text.str(), "RssAnon:"));
    peak_hwm = std::max(peak_hwm, status_value(text.str(), "VmHWM:"));
    run.peak_threads = std::max(run.peak_threads, status_value(text.str(), "Threads:"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.seconds = static_cast<double>(bench::monotonic_ns() - start) / 1e9;
  // wait4's usage holds the process's own and its waited-for children's.
  run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_rss_mb = static_cast<double>(std::max(peak_hwm, usage.ru_maxrss)) / 1024.0;
  run.peak_anon_mb = static_cast<double>(peak_anon) / 1024.0;
  return run;
}

double one_minute_load() { return std::atof(bench::load_average().c_str()); }

struct Samples {
  std::vector<double> seconds, cpu, rss, anon, threads, load;
  int failures = 0;
};

// One contender: the program (or the baseline build), or a reference pipeline.
struct Contender {
  std::string name;
  std::function<bool()> reset;  // removes what the last run made; false when it made nothing
  std::vector<std::string> argv;
  bool is_program = false;
  Samples samples{};
};

std::string cores_label(const std::string& key) {
  if (key == "all") return "all CPUs";
  std::string label = key;
  label += " CPU(s)";
  return label;
}

void run_once(Contender& who, const CoreSetting& cores, int run) {
  who.reset();
  sync();
  double load = one_minute_load();
  auto result = run_pinned(who.argv, cores);
  if (result.exit_code != 0 || !who.reset()) ++who.samples.failures;
  who.samples.seconds.push_back(result.seconds);
  who.samples.cpu.push_back(result.cpu_seconds);
  who.samples.load.push_back(load);
  std::printf("    run %d %-26s %6.2f s wall %6.2f s CPU", run + 1, who.name.c_str(), result.seconds,
              result.cpu_seconds);
  if (who.is_program) {
    who.samples.rss.push_back(result.peak_rss_mb);
    who.samples.anon.push_back(result.peak_anon_mb);
    who.samples.threads.push_back(static_cast<double>(result.peak_threads));
    std::printf("  peak RSS %5.1f MB anon %5.1f MB threads %2ld", result.peak_rss_mb, result.peak_anon_mb,
                result.peak_threads);
  }
  std::printf("  exit %d  load %.1f\n", result.exit_code, load);
}

struct Outcome {
  std::string shape, cores;
  double program = 0, baseline = 0, best = 0, today = 0;
  double program_cpu = 0, best_cpu = 0;
  double rss = 0, anon = 0, threads = 0, load = 0;
  bool has_baseline = false;
  int failures = 0;
};

std::vector<Outcome> measure(const Shape& shape, const fs::path& work, const std::vector<fs::path>& program_dirs,
                             const std::vector<CoreSetting>& settings) {
  fs::path sources = work / "sources";
  fs::path zipped = work / "runtime.zip";
  shape.make(sources);
  std::system(("cd " + shell_quoted(sources) + " && zip -q -r " + shell_quoted(zipped) + " .").c_str());
  fs::remove_all(sources);
  auto digest = platform::sha256_file(zipped);
  std::uint64_t size = fs::file_size(zipped);

  testing::TestHttpServer server(testing::serve_file(zipped), testing::test_tls_files(), kUpdateServerPort);
  std::string url = std::string(build::kUpdateOrigin) + "/releases/runtime/" + kRuntimeId + ".zip";

  std::vector<Contender> contenders;
  for (std::size_t i = 0; i < program_dirs.size(); ++i) {
    fs::path install = work / (i == 0 ? "install" : "baseline");
    bench::copy_program(program_dirs[i], install);
    fs::create_directories(install / "kit");
    std::ofstream(install / "kit" / "runtime.lock.json")
        << "{\"id\":\"" << kRuntimeId << "\",\"url\":\"" << url << "\",\"sha256\":\"" << *digest
        << "\",\"size\":" << size << "}";
    Contender program{i == 0 ? "program" : "baseline program", [install] {
                        bool made = fs::exists(install / "runtime" / ".pack");
                        fs::remove_all(install / "runtime");
                        return made;
                      },
                      {(install / "plenovar-cloud").string(), "--prepare-runtime"}, true};
    contenders.push_back(std::move(program));
  }
  auto pipeline = [&](const char* name, const std::string& folder, const std::string& digest_tool,
                      const std::string& unpack) {
    fs::path place = work / folder;
    fs::path archive = place / "r.zip";
    std::string command = "curl -s --cacert " + shell_quoted(testing::test_ca_file()) + " -o " +
                          shell_quoted(archive) + " '" + url + "' && " + digest_tool + " " + shell_quoted(archive) +
                          " >/dev/null && " + unpack;
    Contender reference{name, [place] {
                          std::error_code error;
                          bool made = !fs::is_empty(place / "out", error) && !error;
                          fs::remove_all(place);
                          fs::create_directories(place / "out");
                          return made;
                        },
                        {"/bin/sh", "-c", command}};
    return reference;
  };
  fs::path best_out = work / "best" / "out", today_out = work / "today" / "out";
  contenders.push_back(pipeline("curl + openssl + bsdtar", "best", "openssl dgst -sha256",
                                "bsdtar -xf " + shell_quoted(work / "best" / "r.zip") + " -C " + shell_quoted(best_out)));
  contenders.push_back(pipeline("curl + sha256sum + unzip", "today", "sha256sum",
                                "unzip -q " + shell_quoted(work / "today" / "r.zip") + " -d " + shell_quoted(today_out)));
  const std::size_t best_index = program_dirs.size(), today_index = best_index + 1;
  for (auto& who : contenders) who.reset();

  std::printf("%s: %.1f MB archive\n", shape.name, static_cast<double>(size) / 1048576.0);
  std::vector<Outcome> outcomes;
  for (const auto& cores : settings) {
    std::printf("  on %s (CPUs %s)\n", cores_label(cores.key).c_str(),
                cores.list.c_str());
    for (auto& who : contenders) who.samples = {};
    for (int run = 0; run < bench::kRuns; ++run)
      for (std::size_t k = 0; k < contenders.size(); ++k)
        run_once(contenders[(k + static_cast<std::size_t>(run)) % contenders.size()], cores, run);
    Outcome outcome{shape.name, cores.key};
    outcome.program = bench::median(contenders[0].samples.seconds);
    outcome.program_cpu = bench::median(contenders[0].samples.cpu);
    outcome.rss = bench::median(contenders[0].samples.rss);
    outcome.anon = bench::median(contenders[0].samples.anon);
    outcome.threads = bench::median(contenders[0].samples.threads);
    if (program_dirs.size() > 1) {
      outcome.has_baseline = true;
      outcome.baseline = bench::median(contenders[1].samples.seconds);
    }
    outcome.best = bench::median(contenders[best_index].samples.seconds);
    outcome.best_cpu = bench::median(contenders[best_index].samples.cpu);
    outcome.today = bench::median(contenders[today_index].samples.seconds);
    std::vector<double> loads;
    for (const auto& who : contenders) {
      loads.insert(loads.end(), who.samples.load.begin(), who.samples.load.end());
      outcome.failures += who.samples.failures;
    }
    outcome.load = bench::median(loads);
    outcomes.push_back(outcome);
  }
  return outcomes;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, ',');)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

void print_outcome(const Outcome& o) {
  std::printf("%s, %s%s (median load %.1f)\n", o.shape.c_str(),
              cores_label(o.cores).c_str(), o.failures ? "  (some runs failed)" : "",
              o.load);
  std::printf("  program %.2f s (CPU %.2f s)", o.program, o.program_cpu);
  if (o.has_baseline) std::printf(", baseline %.2f s", o.baseline);
  std::printf(", curl + openssl + bsdtar %.2f s (CPU %.2f s), curl + sha256sum + unzip %.2f s\n", o.best, o.best_cpu,
              o.today);
  double ratio = o.program / o.best;
  if (o.cores == "all")
    bench::print_against_aim("program / best reference", ratio, "x", "<= 0.50", ratio <= kRatioAimAllCores);
  else if (o.cores == "1")
    bench::print_against_aim("program / best reference", ratio, "x", "<= 0.80", ratio <= kRatioAimOneCore);
  else
    std::printf("  %-44s %8.3f x    (no aim)\n", "program / best reference", ratio);
  std::printf("  %-44s %8.3f x\n", "program / curl + sha256sum + unzip", o.program / o.today);
  if (o.has_baseline) std::printf("  %-44s %8.3f x\n", "program / baseline program", o.program / o.baseline);
  bench::print_against_aim("peak RSS of the program", o.rss, "MB", "< 24", o.rss < kPeakRssAimMb);
  std::printf("  %-44s %8.2f MB\n", "peak anonymous memory of the program", o.anon);
  std::printf("  %-44s %8.0f\n", "most threads of the program at once", o.threads);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<fs::path> program_dirs;
  std::vector<std::string> shape_keys = {"large", "one-file", "library", "100k", "200k"};
  std::vector<std::string> core_keys = {"all", "1", "2"};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--shapes=", 0) == 0)
      shape_keys = split(arg.substr(9));
    else if (arg.rfind("--cores=", 0) == 0)
      core_keys = split(arg.substr(8));
    else
      program_dirs.emplace_back(arg);
  }
  if (program_dirs.empty()) program_dirs.emplace_back(PLENOVAR_PROGRAM_DIR);

  std::vector<CoreSetting> settings;
  for (const auto& key : core_keys) {
    if (auto setting = core_setting(key))
      settings.push_back(*setting);
    else
      std::printf("skipped: %s CPU(s) (this process may not use that many)\n", key.c_str());
  }
  const Shape shapes[] = {
      {"large", "large files (32 x 8 MB, three quarters random)", make_large_files},
      {"one-file", "one 512 MB text file", make_one_large_text_file},
      {"library", "library tree (~50,000 entries)", make_library_tree},
      {"100k", "100,000 files of 1 KB", small_files(100000, 1024)},
      {"200k", "200,000 files of 512 B", small_files(200000, 512)},
  };
  bench::print_load("at start");
  std::vector<Outcome> outcomes;
  for (const auto& shape : shapes) {
    if (std::find(shape_keys.begin(), shape_keys.end(), shape.key) == shape_keys.end()) continue;
    testing::TempDir work;
    auto measured = measure(shape, work.path(), program_dirs, settings);
    outcomes.insert(outcomes.end(), measured.begin(), measured.end());
  }
  bench::print_load("at end");

  std::printf("\nmedians of %d runs (program = %s --prepare-runtime)\n", bench::kRuns,
              (program_dirs[0] / "plenovar-cloud").c_str());
  for (const auto& outcome : outcomes) print_outcome(outcome);
  return 0;
}
