// The interpreted desktop host beside snes-headless on the same ROM: frames
// per second of each over a fixed run (SDL's dummy video and audio drivers,
// no frame pacing). The host's frame loop time comes from its
// "frame service" breadcrumb, the runner's from its summary line, so process
// start-up is left out of both. The difference is the host's own cost per
// frame (presentation, frame capture, rewind ring, audio, loop bookkeeping).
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

constexpr int kFrames = 600;
const char kRom[] = VELMORA_TEST_ROM_DIR "/bench_game.sfc";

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

// Seconds of the run read after `key` in the output, or -1.
double SecondsAfter(const std::string& output, const char* key) {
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

// Argument: 0 the configuration's default (legacy) renderer, 1 NewRenderer.
void BM_InterpretedHost(benchmark::State& state) {
  TempFolder dir;
  std::string exe = dir.path + "/brazenwing-interp";
  fs::copy_file(BRAZENWING_INTERP_BIN, exe);
  std::ofstream(dir.path + "/config.ini") << "[General]\nDisableFrameDelay = 1\n[Graphics]\nNewRenderer = "
                                          << state.range(0) << "\n";
  double total = 0;
  for (auto _ : state) {
    std::string out = RunProgram(dir.path, {exe, "--no-launcher", kRom},
                                 {"SDL_VIDEO_DRIVER=dummy", "SDL_AUDIO_DRIVER=dummy",
                                  "VELMORA_RUN_FRAMES=" + std::to_string(kFrames)});
    double seconds = SecondsAfter(out, "frame service: implementation=HLE seconds=");
    if (seconds <= 0) {
      state.SkipWithError("the host did not report its frame loop");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["frames_per_second"] = kFrames * state.iterations() / total;
  state.counters["us_per_frame"] = total / (kFrames * state.iterations()) * 1e6;
}
BENCHMARK(BM_InterpretedHost)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SnesHeadless(benchmark::State& state) {
  TempFolder dir;
  double total = 0;
  for (auto _ : state) {
    std::string out =
        RunProgram(dir.path, {SNES_HEADLESS_BIN, kRom, "--frames", std::to_string(kFrames)}, {});
    double seconds = SecondsAfter(out, "seconds=");
    if (seconds <= 0) {
      state.SkipWithError("snes-headless did not report its run");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["frames_per_second"] = kFrames * state.iterations() / total;
  state.counters["us_per_frame"] = total / (kFrames * state.iterations()) * 1e6;
}
BENCHMARK(BM_SnesHeadless)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
