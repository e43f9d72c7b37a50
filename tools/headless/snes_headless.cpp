// snes-headless: runs a ROM frame by frame in the interpreter without a
// window, optionally replaying pad input, and reports speed and a WRAM digest
// (with --frame-crc also a digest of every frame it drew).
//   snes-headless ROM [--frames N] [--pads FILE] [--dump-state DIR/STEM] [--bench] [--frame-crc]
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/ini_text.h"
#include "base/runtime_globals.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_dump.h"
#include "tools/headless/headless_game.h"

struct Options {
  const char* rom = nullptr;
  long frames = 60;
  const char* pads = nullptr;
  const char* dump = nullptr;
  bool bench = false;
  bool frame_crc = false;
};

static const char kUsage[] =
    "usage: snes-headless ROM [--frames N] [--pads FILE] [--dump-state DIR/STEM] [--bench] [--frame-crc]\n"
    "  Runs ROM frame by frame in the interpreter, draws each frame and prints\n"
    "  frames=N seconds=S fps=F wram_crc32=X.\n"
    "  --frames N            frames to run (default 60)\n"
    "  --pads FILE           pad changes, one line each: frame hex-pad1 [hex-pad2]\n"
    "  --dump-state DIR/STEM write the last frame and the machine state under DIR as STEM files\n"
    "  --bench               run once more five times and report the median speed\n"
    "  --frame-crc           also print frames_crc32=X, the CRC of every frame drawn\n"
    "  --help, -h            this message\n";

static int usage(const char* why) {
  fprintf(stderr, "snes-headless: %s (usage: snes-headless ROM [--frames N] [--pads FILE] [--dump-state DIR/STEM] [--bench] [--frame-crc])\n",
          why);
  return 2;
}

// Longest run the runner accepts, and the last frame a pad line may name.
static const long kMaxFrames = 100000000;

// A whole decimal number in 0..max: no sign, no blanks, no junk, no overflow.
static bool parse_count(const char* text, long max, long* out) {
  if (!text || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end;
  long v = strtol(text, &end, 10);
  if (errno || *end || v < 0 || v > max) return false;
  *out = v;
  return true;
}

// A pad word: 1 to 3 hex digits, no sign or prefix.
static bool parse_pad(const std::string& text, u32* out) {
  if (text.empty() || text.size() > 3) return false;
  u32 v = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | (u32)d;
  }
  *out = v;
  return true;
}

// One line per frame: "frame hex-pad1 [hex-pad2]"; '#' starts a comment, on
// its own line or after the fields. Lines are read whole, whatever their length.
static bool read_pads(const char* path, std::map<long, u32>* out, std::string* error) {
  std::string where = std::string(" in '") + path + "'";
  FileReadOutcome how;
  FILE* f = OpenRegularFile(path, "r", &how, 0);
  if (!f && FileReadRefusal(how)) {
    *error = std::string("pad file '") + path + "' is not a regular file";
    return false;
  }
  if (!f) {
    *error = std::string("cannot open pad file '") + path + "'";
    return false;
  }
  char* buffer = nullptr;
  size_t capacity = 0;
  ssize_t got;
  long number = 0;
  bool ok = true;
  while (ok && (got = getline(&buffer, &capacity, f)) >= 0) {
    number++;
    std::string line(buffer, (size_t)got);
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
      while (at < line.size() && isspace((unsigned char)line[at])) at++;
      size_t begin = at;
      while (at < line.size() && !isspace((unsigned char)line[at])) at++;
      if (at > begin) fields.push_back(line.substr(begin, at - begin));
    }
    if (fields.empty()) continue;
    long frame = 0;
    u32 pad1 = 0, pad2 = 0;
    if (fields.size() > 3 || fields.size() < 2) {
      *error = "bad pad line " + std::to_string(number) + where + ": expected FRAME PAD1 [PAD2]";
      ok = false;
    } else if (!parse_count(fields[0].c_str(), kMaxFrames, &frame)) {
      *error = "bad pad line " + std::to_string(number) + where + ": frame '" + fields[0] + "' is not a number from 0 to " +
               std::to_string(kMaxFrames);
      ok = false;
    } else if (!parse_pad(fields[1], &pad1) || (fields.size() == 3 && !parse_pad(fields[2], &pad2))) {
      *error = "bad pad line " + std::to_string(number) + where + ": pads are hex words from 000 to FFF";
      ok = false;
    } else {
      (*out)[frame] = pad1 | pad2 << 12;
    }
  }
  bool read_error = ferror(f) != 0;
  free(buffer);
  fclose(f);
  if (ok && read_error) {
    *error = std::string("cannot read pad file '") + path + "'";
    ok = false;
  }
  return ok;
}

struct RunResult {
  double seconds;
  u32 wram_crc;
  u32 frames_crc;  // CRC-32 of the 256-column pictures of all frames, in order
};

// The last two frames are also drawn at 512 columns into `wide` (448 rows,
// so that an interlaced frame has both fields); `hires` tells whether the
// last showed 512 distinct columns, `interlaced` whether it filled 448 rows.
static bool run_once(const Options& o, const std::map<long, u32>& pads, std::vector<u32>* pixels,
                     std::vector<u32>* wide, bool* hires, bool* interlaced, RunResult* result,
                     std::string* error) {
  if (!headless_boot_file(o.rom, error)) return false;
  auto start = std::chrono::steady_clock::now();
  u32 held = 0;
  u32 frames_crc = 0xFFFFFFFFu;
  *hires = *interlaced = false;
  for (long i = 0; i < o.frames; i++) {
    auto it = pads.find(i);
    if (it != pads.end()) held = it->second;
    RtlRunFrame(held);
    if (i + 2 >= o.frames) *hires = headless_draw_frame_tall(pixels->data(), wide->data(), interlaced);
    else headless_draw_frame(pixels->data());
    if (o.frame_crc) frames_crc = crc32_update(frames_crc, pixels->data(), pixels->size() * sizeof(u32));
  }
  result->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result->wram_crc = crc32_compute(g_ram, sizeof g_ram);
  result->frames_crc = ~frames_crc;
  return true;
}

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      fputs(kUsage, stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    bool takes_value = !strcmp(a, "--frames") || !strcmp(a, "--pads") || !strcmp(a, "--dump-state");
    if (takes_value && i + 1 >= argc) return usage((std::string(a) + " needs a value").c_str());
    if (!strcmp(a, "--frames")) {
      if (!parse_count(argv[++i], kMaxFrames, &o.frames))
        return usage(("--frames takes a whole number from 0 to " + std::to_string(kMaxFrames)).c_str());
    } else if (!strcmp(a, "--pads")) {
      o.pads = argv[++i];
      if (!*o.pads) return usage("--pads needs a file name");
    } else if (!strcmp(a, "--dump-state")) {
      o.dump = argv[++i];
    } else if (!strcmp(a, "--bench")) {
      o.bench = true;
    } else if (!strcmp(a, "--frame-crc")) {
      o.frame_crc = true;
    } else if (a[0] == '-') {
      return usage((std::string("unknown option ") + a).c_str());
    } else if (!o.rom) {
      o.rom = a;
    } else {
      return usage("more than one ROM given");
    }
  }
  if (!o.rom) return usage("no ROM given");

  // DIR/STEM: the files are DIR/STEM.*; a bare STEM writes to the current
  // folder, "/STEM" to the root. The stem itself must be a file name.
  std::string dump_dir, dump_stem;
  if (o.dump) {
    std::string path = o.dump;
    size_t slash = path.rfind('/');
    dump_dir = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
    dump_stem = slash == std::string::npos ? path : path.substr(slash + 1);
    if (dump_stem.empty() || dump_stem == "." || dump_stem == "..")
      return usage((std::string("--dump-state '") + o.dump + "' names a folder, not DIR/STEM").c_str());
    struct stat st;
    if (!dump_dir.empty() && (stat(dump_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
      return usage(("--dump-state folder '" + dump_dir + "' does not exist").c_str());
  }

  std::map<long, u32> pads;
  std::string error;
  if (o.pads && !read_pads(o.pads, &pads, &error)) {
    fprintf(stderr, "snes-headless: %s\n", error.c_str());
    return 1;
  }
  std::vector<u32> pixels(256 * 224), wide(512 * 448);
  bool hires = false, interlaced = false;
  RunResult r;
  if (!run_once(o, pads, &pixels, &wide, &hires, &interlaced, &r, &error)) {
    fprintf(stderr, "snes-headless: %s\n", error.c_str());
    return 1;
  }
  if (o.bench) {
    // The first run was the warm-up; report the median of five more.
    std::vector<RunResult> runs(5);
    for (RunResult& run : runs)
      if (!run_once(o, pads, &pixels, &wide, &hires, &interlaced, &run, &error)) {
        fprintf(stderr, "snes-headless: %s\n", error.c_str());
        return 1;
      }
    std::sort(runs.begin(), runs.end(), [](const RunResult& a, const RunResult& b) { return a.seconds < b.seconds; });
    r = runs[runs.size() / 2];
  }
  if (o.dump) {
    // A frame with hires lines is written at its 512 columns, an interlaced
    // one at its 448 rows too.
    int dumped = hires || interlaced
                     ? snes_state_dump_sized(dump_dir.c_str(), dump_stem.c_str(), wide.data(), 512 * 4, 0, 512,
                                             interlaced ? 448 : 224, snes_frame_counter)
                     : snes_state_dump(dump_dir.c_str(), dump_stem.c_str(), pixels.data(), 256 * 4, 0, 224,
                                       snes_frame_counter);
    if (dumped != 0) {
      fprintf(stderr, "snes-headless: state dump to '%s' failed\n", o.dump);
      return 1;
    }
  }
  double fps = r.seconds > 0 ? (double)o.frames / r.seconds : 0.0;
  printf("frames=%ld seconds=%.3f fps=%.1f wram_crc32=%08X", o.frames, r.seconds, fps, r.wram_crc);
  if (o.frame_crc) printf(" frames_crc32=%08X", r.frames_crc);
  printf("\n");
  return 0;
}
