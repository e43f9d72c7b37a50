// The generate job: runs the project's generator under the Python interpreter
// the tool search found, turns its JSON progress lines into the launcher's bar
// and status, echoes and logs everything else, and turns its exit status into
// a message.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "codegen/codegen_internal.h"
#include "platform/fs.h"
#include "platform/process.h"

// Null until host_prepare_generate opens it; step_log_line then writes to it as well as to stderr.
FILE* g_step_log;
char g_step_log_path[1400];
// The latest error-like lines of the current run, oldest first, each cut to 199 characters.
char g_step_errs[6][200];
int g_step_err_n;
// Advice for a known failure; the first one found stays until the next run clears it.
char g_step_hint[256];

static const char* const kGenerateName = "velmora generate";

// Searches for the literal text "key":" instead of parsing the JSON, so a blank after the colon
// means no match, and the first occurrence counts at whatever depth it stands. The value is
// unescaped and cut to the buffer. An empty value returns 0, just like a missing key.
int json_get_string(const char* json, const char* key, char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!json || !key) return 0;
  std::string pattern = std::string("\"") + key + "\":\"";
  const char* p = strstr(json, pattern.c_str());
  if (!p) return 0;
  p += pattern.size();
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < size) out[n++] = c;
  };
  while (*p && *p != '"' && n + 1 < size) {
    if (*p != '\\') {
      put(*p++);
      continue;
    }
    p++;
    if (!*p) {
      put('\\');  // a backslash at the very end
      break;
    }
    char c = *p++;
    switch (c) {
      case 'b':
        put('\b');
        break;
      case 'f':
        put('\f');
        break;
      case 'n':
        put('\n');
        break;
      case 'r':
        put('\r');
        break;
      case 't':
        put('\t');
        break;
      case 'u': {
        unsigned code = 0;
        int digits = 0;
        while (digits < 4 && isxdigit((unsigned char)*p)) {
          char d = *p++;
          code = code * 16 + (unsigned)(isdigit((unsigned char)d) ? d - '0' : (tolower(d) - 'a' + 10));
          digits++;
        }
        put(digits == 4 && code >= 32 && code <= 126 ? (char)code : '?');
        break;
      }
      // Covers the escaped quote, backslash and slash, which stand for themselves.
      default:
        put(c);
        break;
    }
  }
  out[n] = 0;
  return n > 0 ? 1 : 0;
}

// The number after "pct": with optional blanks; -1 when absent or not a
// finite number. Values above 1 are taken as 1.
static float json_get_pct(const char* json) {
  const char* p = strstr(json, "\"pct\":");
  if (!p) return -1.0f;
  p += 6;
  while (*p == ' ' || *p == '\t') p++;
  // Keeps out words strtod would take, such as "inf" and "nan"; with a sign in front they get past
  // here and are caught by isfinite.
  if (!(isdigit((unsigned char)*p) || *p == '-' || *p == '+' || *p == '.')) return -1.0f;
  char* end = nullptr;
  double v = strtod(p, &end);
  if (end == p || !std::isfinite(v)) return -1.0f;
  return v > 1.0 ? 1.0f : (float)v;
}

// Echoes the line, logs it, and collects what a later failure message needs: the hint and the
// lines that look like errors.
void step_log_line(const char* line) {
  fprintf(stderr, "  %s\n", line);
  if (g_step_log) {
    fprintf(g_step_log, "%s\n", line);
    // Flushed line by line, so the log can be followed during the run and is kept if the process
    // dies.
    fflush(g_step_log);
  }
  if (strstr(line, "still dirty after 100 tries") && !g_step_hint[0])
    codegen_copy_text(
        g_step_hint, sizeof g_step_hint,
        "Files in this folder are dated in the future (zip from another time zone). In this folder run: find "
        ". -exec touch {} +");
  static const char* const kErrorWords[] = {
      "error", "Error", "ERROR", "FAILED", "undefined reference", "fatal", "No such file", "ninja: build stopped"};
  // The words match by case, anywhere in the line. The break stores a line once even when several
  // words match.
  for (const char* word : kErrorWords) {
    if (!strstr(line, word)) continue;
    if (g_step_err_n == 6) {
      // With six lines stored, entries 1 to 5 move down to 0 to 4 and the new line takes slot 5,
      // so the oldest is lost.
      memmove(g_step_errs[0], g_step_errs[1], sizeof g_step_errs[0] * 5);
      g_step_err_n = 5;
    }
    codegen_copy_text(g_step_errs[g_step_err_n++], sizeof g_step_errs[0], line);
    break;
  }
}

// Sorts one line of the generator's output. Text not starting with "{" is logged only; "log" and
// "error" events are logged and shown; "phase" events move the bar without being logged. Other
// events are ignored.
void handle_progress_line(const char* line, RecompLauncherProgressFn progress, void* context) {
  if (!line || !line[0]) return;
  if (line[0] != '{') {
    step_log_line(line);
    return;
  }
  if (!progress) return;
  char event[64];
  json_get_string(line, "event", event, sizeof event);
  if (strcmp(event, "log") == 0 || strcmp(event, "error") == 0) {
    std::vector<char> message(4096);
    if (!json_get_string(line, "message", message.data(), message.size())) return;
    step_log_line(message.data());
    // A fraction of -1 stands for no position, as it does when json_get_pct finds none.
    progress(context, -1.0f, message.data());
  } else if (strcmp(event, "phase") == 0) {
    std::vector<char> message(4096);
    char phase[64];
    json_get_string(line, "message", message.data(), message.size());
    json_get_string(line, "phase", phase, sizeof phase);
    // The message is preferred, then the phase's name; with neither, the callback gets a null
    // status.
    const char* status = message[0] ? message.data() : phase[0] ? phase : nullptr;
    progress(context, json_get_pct(line), status);
  }
}

// Appends "\n" and `text` cut to `cut` characters while at least `room`
// characters are left in the message.
static void append_line(char* error, size_t size, const char* prefix, const char* text, size_t cut, size_t room) {
  size_t used = strlen(error);
  // The room counts the terminator: with a size of 256 and 250 used, 6 are left, and a piece that
  // asks for 8 is dropped whole. A piece that passes may still be cut by the copy.
  if (size - used < room) return;
  std::string piece = std::string("\n") + prefix + std::string(text).substr(0, cut);
  codegen_copy_text(error + used, size - used, piece.c_str());
}

// Runs the generator to its end and returns 1 only for exit status 0. The tool paths it puts in
// the arguments must have been resolved before, as host_prepare_generate does.
int run_generate_win(const char* rom_path, RecompLauncherProgressFn progress, void* context, char* error,
                     size_t error_size) {
  std::vector<std::string> args = {g_python_path, g_cli_path,  "generate", "--project-root", g_project_root, "--rom",
                                   rom_path,      "--cfg-dir", g_cfg_dir,  "--out-dir",      g_out_dir};
  if (g_pass_funcs_h) args.insert(args.end(), {"--funcs-h", g_funcs_h});
  if (g_cfg_roots) args.push_back("--cfg-roots");
  char coverage[kHostPathSize];
  // The test uses the joined path, but the argument stays relative to the project folder, which is
  // the child's working folder.
  if (codegen_path_join(coverage, sizeof coverage, g_project_root, g_coverage_dir) && codegen_path_is_folder(coverage))
    args.insert(args.end(), {"--coverage-dir", g_coverage_dir});
  if (g_cfg && g_cfg->expected_crc32 && g_cfg->expected_crc32[0])
    args.insert(args.end(), {"--expected-crc32", g_cfg->expected_crc32});
  if (g_cfg && g_cfg->expected_sha256 && g_cfg->expected_sha256[0])
    args.insert(args.end(), {"--expected-sha256", g_cfg->expected_sha256});
  args.push_back("--json-progress");
  // These pointers lead into the strings of args, which must not change or go away before the
  // spawn.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps both ends out of other children; a write end held open there would delay
  // the end of file below.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    codegen_copy_text(error, error_size, "Failed to create the output pipe.");
    return 0;
  }
  PlatformEnvBlock env;
  codegen_child_env(&env);
  PlatformSpawnSpec spec;
  spec.argv = argv.data();
  spec.envp = platform_env_pointers(&env);
  spec.cwd = g_project_root;
  spec.stdout_fd = fds[1];
  int pid = platform_spawn_spec(spec);
  // The parent's write end must be closed before reading, or read would wait forever once the
  // child is done.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    codegen_copy_text(error, error_size, "Failed to spawn velmora generate.");
    return 0;
  }

  // Lives outside the read loop, because a line may be spread over several chunks.
  std::string line;
  char chunk[512];
  for (;;) {
    ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; i++) {
      char c = chunk[i];
      if (c == '\r') continue;
      if (c == '\n') {
        handle_progress_line(line.c_str(), progress, context);
        line.clear();
      } else if (line.size() < 1023) {
        line.push_back(c);
      }
    }
  }
  // The last line may come without a newline.
  if (!line.empty()) handle_progress_line(line.c_str(), progress, context);
  close(fds[0]);
  // Waiting comes after the pipe is drained; a child blocked on a full pipe would not exit.
  int status = platform_wait(pid);
  if (status < 0) status = 1;
  if (status == 0) return 1;
  // This status has a message of its own, without hint, error lines or log path.
  if (status == 3) {
    codegen_copy_text(error, error_size, "ROM verification failed (wrong dump).");
    return 0;
  }
  codegen_format_text(error, error_size, "%s failed (exit %d).", kGenerateName, status);
  if (error && error_size) {
    if (g_step_hint[0]) append_line(error, error_size, "", g_step_hint, sizeof g_step_hint, 8);
    // Newest first: with six lines stored, entry 5 is added and then entry 4, each cut to 120
    // characters. The full list goes to stderr, oldest first.
    if (g_step_err_n >= 1) append_line(error, error_size, "", g_step_errs[g_step_err_n - 1], 120, 8);
    if (g_step_err_n >= 2) append_line(error, error_size, "", g_step_errs[g_step_err_n - 2], 120, 8);
    if (g_step_log_path[0]) append_line(error, error_size, "Log: ", g_step_log_path, sizeof g_step_log_path, 12);
  }
  fprintf(stderr, "velmora-codegen: %s failed (exit %d)\n", kGenerateName, status);
  if (g_step_hint[0]) fprintf(stderr, "velmora-codegen: %s\n", g_step_hint);
  for (int i = 0; i < g_step_err_n; i++) fprintf(stderr, "velmora-codegen:   %s\n", g_step_errs[i]);
  if (g_step_log_path[0]) fprintf(stderr, "velmora-codegen: full log: %s\n", g_step_log_path);
  return 0;
}

// Entry point of the job. The checks come first, so a refused call leaves the error list, hint and
// log of the run before untouched. On success, out gets the ROM path that was passed in.
int host_prepare_generate(const char* rom_path, char* out, int out_size, char* error, int error_size,
                          RecompLauncherProgressFn progress, void* context) {
  size_t err_size = error_size > 0 ? (size_t)error_size : 0;
  if (!g_ready) {
    codegen_copy_text(error, err_size, "Local codegen tools are not available.");
    return 0;
  }
  if (!rom_path || !rom_path[0]) {
    codegen_copy_text(error, err_size, "No ROM selected.");
    return 0;
  }
  char reason[256];
  if (!resolve_tools(reason, sizeof reason)) {
    codegen_copy_text(error, err_size, reason);
    return 0;
  }
  // Cleared so that the message of this run does not quote lines of an earlier one.
  g_step_err_n = 0;
  g_step_hint[0] = 0;
  // A log that is already open is used again, and the banner below separates the runs in it.
  if (!g_step_log && g_build_dir[0]) {
    platform_mkdirs(g_build_dir);
    // A path that does not fit is emptied again in the else branch, so no message names a cut
    // path.
    if (codegen_path_join(g_step_log_path, sizeof g_step_log_path, g_build_dir, "velmora_rebuild.log"))
      g_step_log = fopen(g_step_log_path, "ae");
    else
      g_step_log_path[0] = 0;
  }
  if (g_step_log) {
    fprintf(g_step_log, "\n==== %s ====\n", kGenerateName);
    fflush(g_step_log);
  }
  fprintf(stderr, "velmora-codegen: ==== %s ====\n", kGenerateName);
  if (progress) progress(context, 0.02f, "Starting velmora generate…");
  if (!run_generate_win(rom_path, progress, context, error, err_size)) return 0;
  codegen_copy_text(out, out_size > 0 ? (size_t)out_size : 0, rom_path);
  if (progress) progress(context, 1.0f, "Generate complete");
  return 1;
}
