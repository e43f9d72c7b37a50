/*
 * Opens the desktop's open, save and folder dialogs and turns away a chosen file whose type the
 * picker does not take. Each dialog goes through one helper that builds the filter and passes the
 * dialog's answer on; the open form then checks the path and, on a mismatch, warns and empties the
 * buffer. The bool forms fold cancel, refusal and failure into false, so a caller that must tell a
 * failed dialog from a cancelled one needs the try forms.
 */
#include "launcher/platform/files/launcher_pickers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "base/env_switch.h"
#include "platform/file_dialog.h"

namespace {

// Has no full stop, because refusal() appends the disc hint, if any, and then the stop.
constexpr const char* kRefusedType = "That file type is not allowed for this picker.\nPlease choose a file matching "
                                     "the filter";
// Only a picker of disc images says how a disc is chosen.
constexpr const char* kDiscHint = " (for PlayStation discs, select the .cue sheet)";
// A printf format whose single %s takes the extension with its dot, as in ".zip archive".
constexpr const char* kArchive = "That file is a %s archive, which cannot be opened as it is.\nUnpack it first, then "
                                 "choose the file inside.";
// A picker that takes archives itself (a toolchain pack) wants one kind, whole.
constexpr const char* kOtherArchive = "That file is a %s archive, but this picker takes only %s.\nChoose a file of "
                                      "that kind as it is, without unpacking it.";

bool any_file_pattern(const char* p) { return strcmp(p, "*") == 0 || strcmp(p, "*.*") == 0; }

// The extension of the file name of `path` ("" without one); a compressed
// tar keeps both parts (".tar.gz").
const char* extension_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char* dot = strrchr(name, '.');
  if (!dot) return "";
  // The distance check keeps the look back inside the file name. In "pack.tar.gz" the last dot is
  // at 8 and the four characters before it are ".tar", so the result starts at 4: ".tar.gz".
  if (dot - name >= 4 && strncasecmp(dot - 4, ".tar", 4) == 0) return dot - 4;
  return dot;
}

bool is_archive(const char* extension) {
  static const char* const kArchives[] = {".zip", ".7z", ".rar", ".gz", ".tgz", ".bz2", ".xz", ".zst", ".tar"};
  // Only the last part is compared, so ".tar.gz" counts through ".gz"; an empty extension has no
  // dot and is no archive.
  const char* last = strrchr(extension, '.');
  for (const char* a : kArchives)
    if (last && strcasecmp(last, a) == 0) return true;
  return false;
}

// The archive kinds among the patterns ("*.zip" gives ".zip archives").
std::string archive_patterns(const char* const* patterns, int count) {
  std::string kinds;
  for (int i = 0; i < count; i++) {
    const char* p = patterns[i];
    // Skipping the star leaves the extension; a bare "*" leaves an empty text, which is no archive
    // kind.
    if (!p || p[0] != '*' || !is_archive(p + 1)) continue;
    kinds += (kinds.empty() ? "" : " or ") + std::string(p + 1);
  }
  // "*.zip" and "*.7z" together give ".zip or .7z archives"; without an archive pattern the text
  // stays empty, which refusal() tests for.
  return kinds.empty() ? kinds : kinds + " archives";
}

// Why a chosen file is refused, in the words of the picker's own files.
std::string refusal(const char* path, const char* const* patterns, int count) {
  const char* ext = extension_of(path);
  char text[320];
  if (is_archive(ext)) {
    // Decides the advice: a picker that takes no archives says to unpack the file, while one for
    // "*.zip" that is given a ".rar" names the kind it wants.
    const std::string taken = archive_patterns(patterns, count);
    if (taken.empty())
      snprintf(text, sizeof text, kArchive, ext);
    else
      snprintf(text, sizeof text, kOtherArchive, ext, taken.c_str());
    return text;
  }
  bool discs = false;
  for (int i = 0; i < count; i++) discs = discs || (patterns[i] && strcasecmp(patterns[i], "*.cue") == 0);
  return std::string(kRefusedType) + (discs ? kDiscHint : "") + ".";
}

// One dialog of the kind with the patterns as its one filter (the dialog
// empties the buffer and writes only a whole chosen path).
int choose(int kind, const char* title, const char* const* patterns, int count, const char* description,
           char* buffer, size_t size) {
  const PlatformDialogFilter filter = {description && description[0] ? description : nullptr, patterns, count};
  // Folder dialogs never get a filter, and without patterns the description is dropped too, since
  // it travels inside the filter.
  const bool filtered = patterns && count > 0 && kind != kPlatformDialogFolder;
  return platform_dialog_choose(kind, title, filtered ? &filter : nullptr, filtered ? 1 : 0, buffer, size);
}

}  // namespace

bool launcher_native_file_picker_available() {
  char program[4096];
  return platform_dialog_program(program, sizeof program);
}

bool launcher_picker_type_allowed(const char* path, const char* const* patterns, int count) {
  if (!path) return false;
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char* dot = strrchr(name, '.');
  // Null patterns match nothing here, so a caller that means "any file" has to skip this check, as
  // launcher_try_pick_file does.
  for (int i = 0; patterns && i < count; i++) {
    const char* p = patterns[i];
    if (!p || !p[0]) continue;
    if (any_file_pattern(p)) return true;
    // For "Game.SFC" and "*.sfc" this compares "sfc" with "SFC" and accepts. Requiring p[2] keeps
    // a bare "*." from matching a name that ends in a dot.
    if (dot && p[0] == '*' && p[1] == '.' && p[2] && strcasecmp(p + 2, dot + 1) == 0) return true;
  }
  return false;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buffer, size_t size) {
  const char* shown = title ? title : "Select file";
  const int r = choose(kPlatformDialogOpenFile, shown, patterns, count, description, buffer, size);
  // Only a chosen path is checked; 0 and -1 go back unchanged, so the caller can still fall back
  // when no dialog was shown.
  if (r != 1 || !patterns || count <= 0 || launcher_picker_type_allowed(buffer, patterns, count)) return r;
  // Must come before the buffer is emptied, because the refusal text is made from the path in it.
  platform_dialog_warning(title && title[0] ? title : "Select file", refusal(buffer, patterns, count).c_str());
  buffer[0] = 0;
  return 0;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buffer, size_t size) {
  return choose(kPlatformDialogSaveFile, title ? title : "Save file", patterns, count, description, buffer, size);
}

int launcher_try_pick_folder(const char* title, char* buffer, size_t size) {
  return choose(kPlatformDialogFolder, title ? title : "Select folder", nullptr, 0, nullptr, buffer, size);
}

bool launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                        char* buffer, size_t size) {
  return launcher_try_pick_file(title, patterns, count, description, buffer, size) == 1;
}

bool launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                             char* buffer, size_t size) {
  return launcher_try_pick_save_file(title, patterns, count, description, buffer, size) == 1;
}

bool launcher_pick_folder(const char* title, char* buffer, size_t size) {
  return launcher_try_pick_folder(title, buffer, size) == 1;
}

bool launcher_pick_rom(char* buffer, size_t size) {
  // With no patterns the type check is skipped as well, so a file of any type is accepted.
  return launcher_pick_file("Select game file", nullptr, 0, nullptr, buffer, size);
}

bool launcher_file_picker_selftest() {
  const char* on = env_switch_text("LUMBRA_PICKER_SELFTEST");
  if (!on || strcmp(on, "0") == 0 || strcmp(on, "false") == 0) return false;
  // Without a dialog program the launcher would offer its built-in browser.
  const bool native = launcher_native_file_picker_available();
  printf("[picker-selftest] native_available=%d\n", native ? 1 : 0);
  // Flushed before the dialog blocks, so a reader of a piped stdout gets this line while the
  // dialog is still open.
  fflush(stdout);
  char path[4096];
  // Without a dialog program the picker is not called and path stays unset, which is why it is
  // printed only when chosen is 1.
  const int chosen = native && launcher_pick_rom(path, sizeof path) ? 1 : 0;
  printf("[picker-selftest] result=%d path=[%s]\n", chosen, chosen ? path : "");
  printf("[picker-selftest] builtin_fallback=%s\n", native ? "no" : "yes");
  fflush(stdout);
  // True means the self-test ran, even if the dialog was cancelled or could not be shown.
  return true;
}
