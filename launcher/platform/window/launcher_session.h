// One launcher run as the entry hands it to the window: the inputs, the
// window size to open with, and the model the run fills. The entry settles
// the netplay handoff and reads the window size first; the window part opens
// the window, loads the settings file, builds the model and bindings, runs
// the frame loop, saves the window size, closes the window and writes the
// changed settings keys; the entry then commits the model and turns its
// action into the run result.
#pragma once
#include <cstddef>

#include "launcher/model/launcher_model.h"

struct LauncherSession {
  const char* title;                    // never null
  RecompLauncherCSettings* settings;    // the host's block, or null
  const RecompLauncherCGameDesc* desc;  // or null
  const char* rom;                      // the ROM the host knows, or null
  int width;                            // logical size to open with
  int height;
  const char* size_file;  // "launcher-window.ini" to keep the size in, or null
  LauncherModel* model;   // zeroed; filled by the window part
};

// The window part of a run: the LauncherAction that ended it, or -1 when no
// window could be opened (nothing else touched).
typedef int (*LauncherWindowSessionFn)(LauncherSession* session);
int launcher_window_session(LauncherSession* session);
// Test seam: runs `fn` in place of the window part (null restores it).
void launcher_set_window_session(LauncherWindowSessionFn fn);

// "launcher-window.ini" beside the description's config.ini; false when there
// is no such place.
bool launcher_window_size_path(const RecompLauncherCGameDesc* desc, char* out, size_t size);
// Reads the remembered logical size; 1100 x 880 unless both lines are valid.
void launcher_window_size_load(const char* path, int* width, int* height);
// Writes the logical size when both lie within 200..16384.
bool launcher_window_size_save(const char* path, int width, int height);

// Writes "<record>.status" for the netplay provider that started this process.
void handoff_status(const char* record_path, bool ok, const char* reason);
