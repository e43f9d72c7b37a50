// The launcher's own file browser, for when the desktop's dialog cannot run:
// a folder field with Up and Home, the folder's filtered listing, a file-name
// field and a confirm button whose meaning follows the request's kind. There
// is one browser, g_picker; the main view draws it in its own modal, or the
// setup wizard inside its page for the wizard's requests. Confirming or
// cancelling hands the answer to the request's `done`.
//
// The listing and the buttons' effects are plain functions over the state,
// tested without a window; the draw function only lays them out.
#pragma once
#include <string>
#include <vector>

#include "launcher/ui/shell/pickers.h"

struct LauncherModel;
struct LauncherTheme;

struct BuiltinPickerState {
  bool open = false;
  bool in_setup = false;
  bool focus_name = false;  // the file-name field takes the keyboard on its next frame
  int kind = kPickOpenFile;
  char title[96] = "Select file";
  char folder[kLauncherPathSize] = "";
  char selected[kLauncherPathSize] = "";  // a listed file's full path, or what the user typed
  char status[256] = "";
  bool overwrite_armed = false;  // save mode: the next confirmation replaces the file
  std::vector<std::string> patterns;
  std::string description;
  PickDone done;
};

extern BuiltinPickerState g_picker;

// One row of the listing.
struct PickerEntry {
  std::string path;
  bool folder;
};

void open_builtin_picker(LauncherModel* m, PickRequest request);
// The browser's body for one frame; with the flag set, finishing closes the
// current popup first (the browser's own modal).
void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme* theme, bool close_popup_on_finish);
// Closes the browser, then calls its `done` with the path (null: cancelled).
void builtin_picker_finish(const char* path);
// Closes the browser without answering (its requester is gone).
void builtin_picker_discard();
// The file-name filter: no patterns take every file; else "*", "*.*" or an
// empty pattern, "*" and a tail the name ends with, or the exact name,
// letters compared without ASCII case.
bool builtin_picker_matches(const char* path);

// The browser's own modal, drawn by the main view each frame while a pick
// outside the setup wizard is open.
void draw_builtin_picker_modal(LauncherModel* m, const LauncherTheme* theme);

// --- The browser's decisions ---------------------------------------------

// The listing of g_picker's folder: folders first, then by name without ASCII
// case. A folder that cannot be opened (other than for permission) sets the
// status "Unable to open this folder." when none is shown.
std::vector<PickerEntry> builtin_picker_listing();
// Enter in the folder field.
void builtin_picker_folder_entered();
void builtin_picker_up();
void builtin_picker_home();
// A click on a listed row.
void builtin_picker_click(const PickerEntry& entry);
// The confirm button's label for the current state.
const char* builtin_picker_confirm_label();
// The confirm button pressed: the path to finish with (empty: the browser
// stays open with a status explaining why).
std::string builtin_picker_confirm();
