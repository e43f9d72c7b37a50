// The interpreted desktop host with sound on, paced as a player runs it,
// at run-ahead 0 to 4: the frames per second it keeps with SDL's dummy and
// disk audio drivers (both drain the sound at the device's rate, in real
// time). A frame that costs its sound more than its period, or sound the
// device is made to wait for, shows here as fewer than 60 frames a second.
// The rate comes from the host's "frame service" breadcrumb, so process
// start-up is left out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 300;
const char* const kDrivers[] = {"dummy", "disk"};

std::string Rom() {
  const char* env = getenv("VELMORA_TESTDATA");
  fs::path dir = env && *env ? fs::path(env) : fs::path(VELMORA_SHARED_DIR) / "testdata";
  return (dir / "homebrew/nesdoug/SNES_11/SNES_11.sfc").string();
}

// Runs a program in `dir` and returns what it printed (stdout and stderr).
std::string RunProgram(const std::string& dir, std::vector<std::string> args, std::vector<std::string> env) {
  std::string log = dir + "/run.log";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    if (chdir(dir.c_str()) != 0) _exit(120);
    for (std::string& kv : env) putenv(kv.data());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(121);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream f(log);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The value read after `key` in the output, or -1.
double ValueAfter(const std::string& output, const char* key) {
  size_t at = output.find(key);
  if (at == std::string::npos) return -1;
  return strtod(output.c_str() + at + strlen(key), nullptr);
}

struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "bw_bench_XXXXXX").string();
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Arguments: the audio driver (0 dummy, 1 disk) and the run-ahead depth.
void BM_RunAheadWithSound(benchmark::State& state) {
  const std::string rom = Rom();
  if (!fs::is_regular_file(rom)) {
    state.SkipWithError("SNES_11.sfc not found (set VELMORA_TESTDATA)");
    return;
  }
  const char* driver = kDrivers[state.range(0)];
  state.SetLabel(std::string(driver) + ", run-ahead " + std::to_string(state.range(1)));
  TempFolder dir;
  std::string exe = dir.path + "/brazenwing-interp";
  fs::copy_file(BRAZENWING_INTERP_BIN, exe);
  std::ofstream(dir.path + "/config.ini") << "[General]\nRunAhead = " << state.range(1)
                                          << "\n[Sound]\nEnableAudio = 1\n";
  double total = 0;
  for (auto _ : state) {
    std::string out = RunProgram(dir.path, {exe, "--no-launcher", rom},
                                 {"SDL_VIDEO_DRIVER=dummy", std::string("SDL_AUDIO_DRIVER=") + driver,
                                  "SDL_AUDIO_DISK_OUTPUT_FILE=" + dir.path + "/sound.raw",
                                  "VELMORA_RUN_FRAMES=" + std::to_string(kFrames)});
    double seconds = ValueAfter(out, "frame service: implementation=HLE seconds=");
    if (seconds <= 0 || out.find("audio device opened") == std::string::npos) {
      state.SkipWithError("the host did not open its sound or report its frame loop");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["frames_per_second"] = kFrames * state.iterations() / total;
}
BENCHMARK(BM_RunAheadWithSound)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
