// snes-headless: runs a ROM frame by frame in the interpreter without a
// window, optionally replaying pad input, and reports speed and a WRAM digest.
//   snes-headless ROM [--frames N] [--pads FILE] [--dump-state DIR/STEM] [--bench]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/runtime_globals.h"
#include "runtime/core/frame.h"
#include "runtime/core/frame_dump.h"
#include "tools/headless/headless_game.h"

struct Options {
  const char* rom = nullptr;
  long frames = 60;
  const char* pads = nullptr;
  const char* dump = nullptr;
  bool bench = false;
};

static int usage(const char* why) {
  fprintf(stderr, "snes-headless: %s\nusage: snes-headless ROM [--frames N] [--pads FILE] [--dump-state DIR/STEM] [--bench]\n",
          why);
  return 2;
}

// One line per frame: "frame hex-pad1 [hex-pad2]"; '#' starts a comment.
static bool read_pads(const char* path, std::map<long, u32>* out, std::string* error) {
  FILE* f = fopen(path, "r");
  if (!f) {
    *error = std::string("cannot open pad file '") + path + "'";
    return false;
  }
  char line[256];
  int number = 0;
  while (fgets(line, sizeof line, f)) {
    number++;
    char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '#' || *p == '\n' || *p == '\r' || *p == 0) continue;
    long frame;
    unsigned pad1 = 0, pad2 = 0;
    int got = sscanf(p, "%ld %x %x", &frame, &pad1, &pad2);
    if (got < 2 || frame < 0 || pad1 > 0xFFF || pad2 > 0xFFF) {
      fclose(f);
      *error = std::string("bad pad line ") + std::to_string(number) + " in '" + path + "'";
      return false;
    }
    (*out)[frame] = pad1 | pad2 << 12;
  }
  fclose(f);
  return true;
}

struct RunResult {
  double seconds;
  u32 wram_crc;
};

static bool run_once(const Options& o, const std::map<long, u32>& pads, std::vector<u32>* pixels, RunResult* result,
                     std::string* error) {
  if (!headless_boot_file(o.rom, error)) return false;
  auto start = std::chrono::steady_clock::now();
  u32 held = 0;
  for (long i = 0; i < o.frames; i++) {
    auto it = pads.find(i);
    if (it != pads.end()) held = it->second;
    RtlRunFrame(held);
    headless_draw_frame(pixels->data());
  }
  result->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result->wram_crc = crc32_compute(g_ram, sizeof g_ram);
  return true;
}

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!strcmp(a, "--frames") && i + 1 < argc) {
      char* end;
      o.frames = strtol(argv[++i], &end, 10);
      if (*end || o.frames < 0) return usage("--frames takes a non-negative number");
    } else if (!strcmp(a, "--pads") && i + 1 < argc) {
      o.pads = argv[++i];
    } else if (!strcmp(a, "--dump-state") && i + 1 < argc) {
      o.dump = argv[++i];
    } else if (!strcmp(a, "--bench")) {
      o.bench = true;
    } else if (a[0] == '-' ) {
      return usage((std::string("unknown option ") + a).c_str());
    } else if (!o.rom) {
      o.rom = a;
    } else {
      return usage("more than one ROM given");
    }
  }
  if (!o.rom) return usage("no ROM given");

  std::map<long, u32> pads;
  std::string error;
  if (o.pads && !read_pads(o.pads, &pads, &error)) {
    fprintf(stderr, "snes-headless: %s\n", error.c_str());
    return 1;
  }
  std::vector<u32> pixels(256 * 224);
  RunResult r;
  if (!run_once(o, pads, &pixels, &r, &error)) {
    fprintf(stderr, "snes-headless: %s\n", error.c_str());
    return 1;
  }
  if (o.bench) {
    // The first run was the warm-up; report the median of five more.
    std::vector<RunResult> runs(5);
    for (RunResult& run : runs)
      if (!run_once(o, pads, &pixels, &run, &error)) {
        fprintf(stderr, "snes-headless: %s\n", error.c_str());
        return 1;
      }
    std::sort(runs.begin(), runs.end(), [](const RunResult& a, const RunResult& b) { return a.seconds < b.seconds; });
    r = runs[runs.size() / 2];
  }
  if (o.dump) {
    std::string path = o.dump;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    if (snes_state_dump(dir.c_str(), stem.c_str(), pixels.data(), 256 * 4, 0, 224, snes_frame_counter) != 0) {
      fprintf(stderr, "snes-headless: state dump to '%s' failed\n", o.dump);
      return 1;
    }
  }
  double fps = r.seconds > 0 ? (double)o.frames / r.seconds : 0.0;
  printf("frames=%ld seconds=%.3f fps=%.1f wram_crc32=%08X\n", o.frames, r.seconds, fps, r.wram_crc);
  return 0;
}
