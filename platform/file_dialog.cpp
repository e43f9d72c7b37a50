/*
 * Shows a file dialog or a warning by running a helper program and reading its exit status and,
 * for a file dialog, its output. Each call looks the program up afresh, has the chosen
 * DialogBackend build the arguments in that program's own syntax, and hands them to run_dialog.
 * The public functions thus need not know which program they run, and nothing is kept between
 * calls.
 */
#include "platform/file_dialog.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/spawn.h"

namespace {

// How one dialog program is asked for each dialog.
struct DialogBackend {
  const char* program;
  void (*file_args)(std::vector<std::string>* args, int kind, const char* title, const PlatformDialogFilter* filters,
                    int filter_count);
  void (*warning_args)(std::vector<std::string>* args, const char* title, const char* text);
};

// A substring test, because the variable may hold several names separated by colons.
bool kde_desktop() {
  const char* desktop = getenv("XDG_CURRENT_DESKTOP");
  return desktop && strstr(desktop, "KDE");
}

// A label that cannot break the program's own filter syntax.
std::string filter_label(const PlatformDialogFilter& f, const char* forbidden) {
  std::string label = f.label ? f.label : "";
  // With "|" forbidden, "Games|all" becomes "Games/all"; the length does not change.
  for (char& c : label)
    if (strchr(forbidden, c)) c = '/';
  return label;
}

// Joins the patterns with spaces, skipping null and empty ones: "*.sfc" and "*.*" give "*.sfc *".
// With no pattern left the result is "*", so an empty filter shows every file.
std::string filter_patterns(const PlatformDialogFilter& f) {
  std::string out;
  for (int i = 0; i < f.count; i++) {
    const char* p = f.patterns ? f.patterns[i] : nullptr;
    if (!p || !p[0]) continue;
    if (!out.empty()) out += ' ';
    out += strcmp(p, "*.*") == 0 ? "*" : p;
  }
  return out.empty() ? "*" : out;
}

// zenity: options with their values joined by "=", filters as "Label | *.a *.b".
void zenity_file_args(std::vector<std::string>* args, int kind, const char* title, const PlatformDialogFilter* filters,
                      int filter_count) {
  args->push_back("--file-selection");
  if (kind == kPlatformDialogSaveFile) {
    args->push_back("--save");
    args->push_back("--confirm-overwrite");
  } else if (kind == kPlatformDialogFolder) {
    args->push_back("--directory");
  }
  if (title) args->push_back(std::string("--title=") + title);
  if (kind == kPlatformDialogFolder) return;
  for (int i = 0; i < filter_count; i++)
    args->push_back("--file-filter=" + filter_label(filters[i], "|") + " | " + filter_patterns(filters[i]));
}

void zenity_warning_args(std::vector<std::string>* args, const char* title, const char* text) {
  args->push_back("--warning");
  // Keeps characters such as < and & in the text from being read as markup.
  args->push_back("--no-markup");
  if (title) args->push_back(std::string("--title=") + title);
  args->push_back(std::string("--text=") + (text ? text : ""));
}

// kdialog: the start folder (empty: the usual place) and the filter lines
// "*.a *.b|Label" are positional, after "--" so that none reads as an option.
void kdialog_file_args(std::vector<std::string>* args, int kind, const char* title, const PlatformDialogFilter* filters,
                       int filter_count) {
  if (title) args->push_back(std::string("--title=") + title);
  args->push_back(kind == kPlatformDialogSaveFile ? "--getsavefilename"
                  : kind == kPlatformDialogFolder ? "--getexistingdirectory"
                                                  : "--getopenfilename");
  args->push_back("--");
  // The empty start folder must still be passed, since the filter text is recognised by its place
  // after it.
  args->push_back("");
  if (kind == kPlatformDialogFolder || filter_count <= 0) return;
  // A newline separates the filters, hence the newline among the characters replaced in labels. A
  // label cannot start a filter line of its own.
  std::string lines;
  for (int i = 0; i < filter_count; i++) {
    if (i) lines += '\n';
    lines += filter_patterns(filters[i]) + "|" + filter_label(filters[i], "|\n");
  }
  args->push_back(lines);
}

void kdialog_warning_args(std::vector<std::string>* args, const char* title, const char* text) {
  if (title) args->push_back(std::string("--title=") + title);
  args->push_back(std::string("--sorry=") + (text ? text : ""));
}

const DialogBackend kZenity = {"zenity", zenity_file_args, zenity_warning_args};
const DialogBackend kKdialog = {"kdialog", kdialog_file_args, kdialog_warning_args};

// The back end for this desktop and its program's path.
const DialogBackend* find_backend(char* path, size_t size) {
  const char* search = getenv("PATH");
  if (!search) search = "";
  const DialogBackend* order[2] = {&kZenity, &kKdialog};
  // The other program stays as second choice, so a KDE desktop without kdialog still gets zenity.
  if (kde_desktop()) std::swap(order[0], order[1]);
  for (const DialogBackend* b : order)
    if (platform_find_program(b->program, search, path, size)) return b;
  if (path && size) path[0] = 0;
  return nullptr;
}

// Runs the program with `args`; its exit status, -1 when it did not start.
int run_dialog(const char* program, const std::vector<std::string>& args, char* answer, size_t size) {
  // argv borrows the strings held in args, which must stay unchanged until the call returns; the
  // null pointer marks the end of the vector.
  std::vector<const char*> argv = {program};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return platform_run_capture(argv.data(), answer, size);
}

}  // namespace

bool platform_dialog_program(char* out, size_t size) { return find_backend(out, size) != nullptr; }

int platform_dialog_choose(int kind, const char* title, const PlatformDialogFilter* filters, int filter_count,
                           char* out, size_t size) {
  if (!out || size == 0) return -1;
  out[0] = 0;
  char program[4096];
  const DialogBackend* backend = find_backend(program, sizeof program);
  if (!backend || kind < kPlatformDialogOpenFile || kind > kPlatformDialogFolder) return -1;
  std::vector<std::string> args;
  // A null filters array counts as no filters, whatever filter_count says.
  backend->file_args(&args, kind, title, filters, filters ? filter_count : 0);
  std::vector<char> answer(8192);
  const int status = run_dialog(program, args, answer.data(), answer.size());
  if (status == 1) return 0;  // cancelled (both programs)
  if (status != 0) return -1;
  // Only the first line of the answer is the path, without its line ending. Success with an empty
  // line is treated like a cancel.
  const size_t n = strcspn(answer.data(), "\r\n");
  if (n == 0) return 0;
  // A path that would be cut is a different path: refused whole.
  if (n >= size || n + 1 >= answer.size()) return -1;
  // n is below size here, which leaves room for the terminator: with size 4096, a path of up to
  // 4095 bytes is accepted. One that fills the 8192-byte answer buffer was refused above, as it
  // may have been cut already.
  memcpy(out, answer.data(), n);
  out[n] = 0;
  return 1;
}

bool platform_dialog_warning(const char* title, const char* text) {
  char program[4096];
  const DialogBackend* backend = find_backend(program, sizeof program);
  if (!backend) return false;
  std::vector<std::string> args;
  backend->warning_args(&args, title, text);
  char ignored[64];
  // Any exit status from 0 up counts as shown, whichever way the user closed the box; a negative
  // one means the program did not start.
  return run_dialog(program, args, ignored, sizeof ignored) >= 0;
}
