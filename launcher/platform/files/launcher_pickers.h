// Native file pickers of the launcher: the desktop's own open, save and
// folder dialogs (platform/file_dialog.h). Open dialogs check the chosen
// file's type against their patterns themselves, because a native dialog
// lets the user type any name. The "try" forms answer 1 when a path was
// chosen (and accepted), 0 when the user cancelled or the file type was
// refused, and -1 for a buffer that cannot take a path or when no dialog
// could be shown; the picker front end then falls back to its built-in
// browser. Every form empties a usable buffer before its dialog opens and
// blocks the calling (UI) thread until the dialog closes.
#pragma once
#include <cstddef>

// A dialog program of the desktop (zenity, kdialog) is on PATH.
bool launcher_native_file_picker_available();

// An existing file. Patterns such as "*.sfc" (count 0 or less: any file)
// filter the dialog and are checked on the answer; a refused type shows a
// warning and answers 0. Title null: "Select file".
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buffer, size_t size);
// A file to save (no type check). Title null: "Save file".
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buffer, size_t size);
// An existing folder. Title null: "Select folder".
int launcher_try_pick_folder(const char* title, char* buffer, size_t size);

// True only when the try form answered 1.
bool launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                        char* buffer, size_t size);
bool launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                             char* buffer, size_t size);
bool launcher_pick_folder(const char* title, char* buffer, size_t size);
// A game file: "Select game file", without filters.
bool launcher_pick_rom(char* buffer, size_t size);

// The type check of the open dialogs: the file's extension (after the last
// "." of its name) against patterns "*.ext" compared without ASCII case;
// "*" and "*.*" take every file, a name without extension only those two.
bool launcher_picker_type_allowed(const char* path, const char* const* patterns, int count);

// With LUMBRA_PICKER_SELFTEST on (set, not empty, not "0" nor "false"):
// opens one "Select game file" dialog, reports the outcome on stdout and
// answers true. False (and nothing shown) otherwise.
bool launcher_file_picker_selftest();
