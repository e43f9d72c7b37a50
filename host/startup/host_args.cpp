/*
 * Turns the command line into a HostArgs and picks the folder the program works in. The parser
 * takes out the options it knows and leaves the rest in argv, so a host can read its own options
 * before velmora_host_args_reject_unknown refuses what remains. The working directory is set
 * either to the executable's folder or to a nearby folder holding config.ini. Both ways change
 * what a relative path means, so parsing comes first if paths are to be taken from the folder the
 * user started in.
 */
#include "host/startup/host_args.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/ini_text.h"
#include "runtime/core/bridge/tier2.h"

static const char kUsageBlock[] =
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --resume-state <path> load this save state before the first frame,\n"
    "                        then delete it (the in-game launcher's restart).\n"
    "  --help, -h            this message.\n";

void velmora_host_args_usage(const char* program, const char* extra) {
  fprintf(stderr, "usage: %s [options] [<rom>]\n\n", program && program[0] ? program : "<game>");
  fputs(kUsageBlock, stderr);
  if (extra && extra[0]) fputs(extra, stderr);
}

int velmora_host_args_parse(int* argc, char*** argv, HostArgs* args) {
  memset(args, 0, sizeof *args);
  // Zero already means "off", so -1 marks that no choice was given.
  args->coverage_choice = -1;
  int n = *argc;
  char** v = *argv;
  const char* program = n > 0 && v[0] ? v[0] : nullptr;
  const char* rom_flag = nullptr;
  const char* rom_positional = nullptr;
  // Arguments are compacted in place: kept is the next free slot and never passes i, so no unread
  // argument is overwritten. Slot 0 keeps the program name.
  int kept = n > 0 ? 1 : 0;
  for (int i = 1; i < n; i++) {
    char* a = v[i];
    if (!a) continue;
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      args->help = 1;
    } else if (!strcmp(a, "--no-launcher")) {
      args->no_launcher = 1;
    } else if (!strcmp(a, "--launcher")) {
      args->launcher = 1;
    } else if (!strcmp(a, "--paused")) {
      args->paused = 1;
    } else if (!strcmp(a, "--expose-coverage-mod")) {
      args->expose_coverage = 1;
    } else if (!strncmp(a, "--coverage-capture=", 19)) {
      const char* value = a + 19;
      if (!strcmp(value, "on")) {
        args->coverage_choice = 1;
      } else if (!strcmp(value, "off")) {
        args->coverage_choice = 0;
      } else {
        fprintf(stderr, "--coverage-capture requires on or off\n");
        return 0;
      }
    } else if (!strcmp(a, "--rom") || !strcmp(a, "--config") || !strcmp(a, "--script") ||
               !strcmp(a, "--framedump") || !strcmp(a, "--resume-state")) {
      if (i + 1 >= n || !v[i + 1]) {
        fprintf(stderr, "%s requires a path\n\n", a);
        velmora_host_args_usage(program, nullptr);
        return 0;
      }
      // The next argument is taken whatever it looks like, so "--rom --paused" names a ROM called
      // "--paused" and does not pause.
      const char* value = v[++i];
      if (!strcmp(a, "--rom")) rom_flag = value;
      else if (!strcmp(a, "--config")) args->config = value;
      else if (!strcmp(a, "--script")) args->script = value;
      else if (!strcmp(a, "--framedump")) args->framedump = value;
      else args->resume_state = value;
    } else if (!rom_positional && a[0] != '-' && a[0] != 0) {
      // Only the first plain argument becomes the ROM. A second one, a lone "-" or an empty string
      // stays in argv for the host.
      rom_positional = a;
    } else {
      v[kept++] = a;
    }
  }
  // For "game --paused a.rom --foo", n is 4 and kept ends at 2, so argv becomes "game --foo"
  // followed by a null, and argc 2.
  if (kept < n || n == 0) {
    if (v) v[kept] = nullptr;
  }
  *argc = kept;
  // Help wins over the conflict check below, and returns before paths are made absolute or capture
  // is configured.
  if (args->help) return 1;
  if (args->launcher && args->no_launcher) {
    fprintf(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
    velmora_host_args_usage(program, nullptr);
    return 0;
  }
  if (rom_flag && rom_positional && strcmp(rom_flag, rom_positional) != 0) {
    fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", rom_flag, rom_positional);
  }
  const char* rom = rom_flag ? rom_flag : rom_positional;
  struct Slot {
    const char** field;
    const char* value;
    char* buf;
  } slots[] = {{&args->rom, rom, args->rom_buf},
               {&args->config, args->config, args->config_buf},
               {&args->script, args->script, args->script_buf},
               {&args->framedump, args->framedump, args->framedump_buf},
               {&args->resume_state, args->resume_state, args->resume_state_buf}};
  // Each path given is made absolute in a buffer inside args, or stays the caller's argv string
  // when that fails. A plain copy of the struct would therefore still point into the original's
  // buffers, and argv strings have to outlive args.
  for (Slot& s : slots) {
    if (!s.value) continue;
    *s.field = velmora_abspath(s.value, s.buf, 1024) ? s.buf : s.value;
  }
  tier2_capture_configure(args->expose_coverage, -1, args->coverage_choice);
  return 1;
}

int velmora_host_args_reject_unknown(int argc, char** argv, const char* program, const char* extra) {
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    // Plain arguments and a lone "-" pass; only a dash with something after it counts as an
    // option.
    if (a && a[0] == '-' && a[1] != 0) {
      fprintf(stderr, "unknown option: %s\n\n", a);
      velmora_host_args_usage(program && program[0] ? program : (argc > 0 ? argv[0] : nullptr), extra);
      return 0;
    }
  }
  return 1;
}

static char s_exe_dir_problem[128];

// Empty until velmora_anchor_to_exe_dir finds a problem. The pointer is to a static buffer that
// the next anchoring overwrites.
const char* velmora_exe_dir_write_problem() { return s_exe_dir_problem; }

int velmora_anchor_to_exe_dir() {
  s_exe_dir_problem[0] = 0;
  char dir[1024];
  if (!velmora_exe_dir_path("", dir, sizeof dir)) return 0;
  // The program's files are its folder's even when the user cannot write
  // there: they are read from it, and a write that fails says so, rather
  // than scattering copies into whatever folder the program was started from.
  // A probe name that can hold no file (a folder, a link that leads nowhere)
  // answers as a write there would fail; otherwise the probe is a file with
  // no name, so nothing at a known name is opened, followed or removed.
  char probe[1024];
  // The name is joined without a separator, so dir has to end in one already.
  if (snprintf(probe, sizeof probe, "%s.velmora_write_probe", dir) >= (int)sizeof probe) return 0;
  struct stat st;
  int err = 0;
  if (stat(probe, &st) == 0) {
    if (S_ISDIR(st.st_mode)) err = EISDIR;
  } else {
    const int unreachable = errno;
    // stat follows links and lstat does not. If only lstat succeeds, the name is a link that
    // cannot be followed, and the error from stat is kept. If both fail, err stays 0 and the real
    // write test runs.
    if (lstat(probe, &st) == 0) err = unreachable;
  }
  if (!err) {
    int fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // These errors can mean that the kernel or file system lacks O_TMPFILE, not that the folder
    // refuses writes, so a uniquely named file is tried instead. Others, such as EACCES or EROFS,
    // are taken as the answer.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      char name[1100];
      if (snprintf(name, sizeof name, "%s.velmora_write_probe-XXXXXX", dir) < (int)sizeof name) {
        fd = mkostemp(name, O_CLOEXEC);
        // Unlinked while still open, so the name is gone even if the program stops right after.
        if (fd >= 0) unlink(name);
      }
    }
    if (fd >= 0) close(fd);
    else err = errno;
  }
  // A folder that cannot be written is remembered but does not stop the anchoring: the function
  // still returns 1 if chdir works.
  if (err) snprintf(s_exe_dir_problem, sizeof s_exe_dir_problem, "%s", strerror(err));
  if (chdir(dir) != 0) {
    fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
    return 0;
  }
  if (s_exe_dir_problem[0])
    fprintf(stderr, "[Launcher] Executable directory '%s' is not writable (%s); settings, saves and mod choices "
                    "changed in this run are not kept.\n", dir, s_exe_dir_problem);
  else
    fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
  return 1;
}

static bool config_in(const char* dir) {
  char path[4096 + 16];
  snprintf(path, sizeof path, "%s/config.ini", dir);
  const int fd = OpenRegularFileFd(path, nullptr, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Shortens path in place at its last separator of either kind: "/games/x" becomes "/games", then
// "". The caller reads that empty result as the root.
static bool cut_last_separator(char* path) {
  char* a = strrchr(path, '/');
  char* b = strrchr(path, '\\');
  char* cut = a > b ? a : b;
  if (!cut) return false;
  *cut = 0;
  return true;
}

// Looks for config.ini in the working directory and then in at most two parents: from /a/b/c it
// tries /a/b/c, /a/b and /a. The nearest one wins, and when none has the file the working
// directory stays as it was.
void SwitchDirectory() {
  char dir[4064];
  if (!getcwd(dir, sizeof dir)) return;
  if (config_in(dir)) return;
  for (int up = 0; up < 2; up++) {
    if (!cut_last_separator(dir)) return;
    const char* try_dir = dir[0] ? dir : "/";
    if (config_in(try_dir)) {
      printf("Found config.ini in %s\n", try_dir);
      if (chdir(try_dir) != 0) return;
      return;
    }
  }
}
