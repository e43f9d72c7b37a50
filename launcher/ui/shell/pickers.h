// Every file or folder the launcher asks for goes through one request record
// and one dispatcher: ui_pick tries the desktop's native dialog first and
// falls back to the launcher's built-in file browser (file_browser.h) when no
// native dialog can run. Either way the answer reaches the requester through
// the request's `done`, so a page never knows which of the two answered. A
// native pick is over when ui_pick returns; a built-in pick answers from the
// frame in which the user confirms or cancels.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

enum PickKind {
  kPickOpenFile = 0,
  kPickSaveFile = 1,
  kPickFolder = 2,
};

// Receives the chosen path, or null when the user cancelled; called at most
// once. The text is valid only during the call.
using PickDone = std::function<void(const char* path)>;

// One pick. Built by value and moved along, never copied.
struct PickRequest {
  int kind = kPickOpenFile;
  std::string title;                  // empty: the kind's default title
  std::vector<std::string> patterns;  // such as "*.sfc"; empty: any file
  std::string description;            // the filter's label; empty: none
  std::string start_path;             // where the built-in browser opens; empty: none
  bool in_setup = false;              // the built-in browser is drawn inside the setup wizard
  PickDone done;

  PickRequest() = default;
  PickRequest(PickRequest&&) = default;
  PickRequest& operator=(PickRequest&&) = default;
  PickRequest(const PickRequest&) = delete;
  PickRequest& operator=(const PickRequest&) = delete;
};

// A path the launcher can hold: a Linux path and its terminator.
constexpr int kLauncherPathSize = 4096;

// Set the first time no native dialog could run; never cleared.
extern bool g_native_picker_failed;

// Runs one pick: the native dialog, or the built-in browser.
void ui_pick(LauncherModel* m, PickRequest request);
// An existing file, no start path, not in setup. Null title or description: none.
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                  PickDone done);
// An existing folder.
void ui_pick_folder(LauncherModel* m, const char* title, PickDone done);

// A game-file request without its `done`: title (empty: "Select game file"),
// the first `count` non-null patterns, the description, and a start at the
// current ROM or else at the file RECOMP_DISC_HINT names.
PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* description, bool in_setup);
// rom_pick_request whose answer loads the chosen file as the game.
void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool in_setup);
// A BIOS file (the game's BIOS patterns, else "*.bin" and "*.rom") whose
// answer goes to launcher_model_request_bios_path. Title null or empty:
// "Select BIOS file".
void request_bios_picker(LauncherModel* m, const char* title, bool in_setup);
