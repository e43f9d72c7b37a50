/*
 * Turns requests for a file or folder into a native dialog or the built-in browser and hands the
 * answer to the request's callback. The request_ functions and the ui_pick_ helpers only fill in a
 * PickRequest; ui_pick alone decides who answers it. The native path uses one shared buffer, while
 * the built-in path takes ownership of the request and answers later. Callers must therefore be
 * ready for the callback both before and after ui_pick returns.
 */
#include "launcher/ui/shell/pickers.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "base/env_switch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/platform/files/launcher_pickers.h"
#include "launcher/ui/shell/file_browser.h"

// Set by ui_pick when a dialog reported as available gave neither a choice nor a cancel; a desktop
// without native dialogs leaves it false.
bool g_native_picker_failed = false;

namespace {

// The answer of a native dialog; `done` gets a pointer into it.
char g_pick_buf[kLauncherPathSize];

// Null and empty paths count as no file. stat follows links, so a link to a regular file passes.
bool regular_file(const char* path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The native dialog's answer: 1 chosen, 0 cancelled, anything else could not run.
int native_pick(const PickRequest& r) {
  std::vector<const char*> views;
  for (const std::string& p : r.patterns) views.push_back(p.c_str());
  const char* const* patterns = views.empty() ? nullptr : views.data();
  const int count = (int)views.size();
  const char* description = r.description.empty() ? nullptr : r.description.c_str();
  const char* title = r.title.empty() ? nullptr : r.title.c_str();
  switch (r.kind) {
    case kPickFolder: return launcher_try_pick_folder(title, g_pick_buf, sizeof g_pick_buf);
    case kPickSaveFile:
      return launcher_try_pick_save_file(title, patterns, count, description, g_pick_buf, sizeof g_pick_buf);
    case kPickOpenFile:
      return launcher_try_pick_file(title, patterns, count, description, g_pick_buf, sizeof g_pick_buf);
    // An unknown kind counts as a dialog that could not run, which sends ui_pick on to the
    // built-in browser.
    default: return -1;
  }
}

}  // namespace

void ui_pick(LauncherModel* m, PickRequest request) {
  if (launcher_native_file_picker_available()) {
    const int r = native_pick(request);
    if (r == 0 || r == 1) {
      // The next native pick overwrites the buffer, so a callback that needs the path later has to
      // copy it. A cancel passes null.
      if (request.done) request.done(r == 1 ? g_pick_buf : nullptr);
      return;
    }
    g_native_picker_failed = true;
  }
  // The request moves on with its callback intact, because no native answer has used it.
  open_builtin_picker(m, std::move(request));
}

void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                  PickDone done) {
  PickRequest r;
  r.kind = kPickOpenFile;
  r.title = title ? title : "";
  r.patterns = std::move(patterns);
  r.description = description ? description : "";
  r.done = std::move(done);
  ui_pick(m, std::move(r));
}

void ui_pick_folder(LauncherModel* m, const char* title, PickDone done) {
  PickRequest r;
  r.kind = kPickFolder;
  r.title = title ? title : "";
  r.done = std::move(done);
  ui_pick(m, std::move(r));
}

PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* description, bool in_setup) {
  PickRequest r;
  r.kind = kPickOpenFile;
  r.title = title && title[0] ? title : "Select game file";
  for (int i = 0; patterns && i < count; i++)
    if (patterns[i]) r.patterns.emplace_back(patterns[i]);
  if (description) r.description = description;
  const char* rom = m ? launcher_model_rom_path(m) : "";
  const char* hint = env_switch_value("RECOMP_DISC_HINT");
  // A ROM path whose file has gone is passed over in favour of the hint. If neither is a regular
  // file, start_path stays empty.
  if (regular_file(rom))
    r.start_path = rom;
  else if (regular_file(hint))
    r.start_path = hint;
  r.in_setup = in_setup;
  return r;
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool in_setup) {
  PickRequest r = rom_pick_request(m, title, patterns, count, description, in_setup);
  // The callback keeps the bare model pointer, and the built-in browser may answer frames later,
  // so the model must outlive the pick. A cancel leaves the current game as it is.
  r.done = [m](const char* path) {
    if (path) launcher_model_set_rom(m, path);
  };
  ui_pick(m, std::move(r));
}

void request_bios_picker(LauncherModel* m, const char* title, bool in_setup) {
  PickRequest r;
  r.kind = kPickOpenFile;
  r.title = title && title[0] ? title : "Select BIOS file";
  const RecompLauncherCGameDesc* d = m ? &m->info.desc : nullptr;
  // The game's patterns are used only when both the array and its count are present; null entries
  // are skipped. The label then falls back to one without file endings, as the game's patterns may
  // differ from the defaults.
  if (d && d->bios_patterns && d->bios_pattern_count > 0) {
    for (int i = 0; i < d->bios_pattern_count; i++)
      if (d->bios_patterns[i]) r.patterns.emplace_back(d->bios_patterns[i]);
    r.description = d->bios_pattern_label ? d->bios_pattern_label : "BIOS image";
  } else {
    r.patterns = {"*.bin", "*.rom"};
    r.description = "BIOS image (.bin .rom)";
  }
  // Unlike the ROM path, the stored BIOS path is handed over without checking that the file
  // exists.
  if (m && m->settings.bios_path[0]) r.start_path = m->settings.bios_path;
  r.in_setup = in_setup;
  r.done = [m](const char* path) {
    if (path) launcher_model_request_bios_path(m, path);
  };
  ui_pick(m, std::move(r));
}
