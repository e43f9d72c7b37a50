// Saves that failed at exit (the Autosave of slot 1, the settings, the
// battery save): no frame is drawn after them, so they are written down in a
// small text file beside the saves folder, one "<file>: <reason>" line each,
// and the next start of the game says so on screen and in the terminal, then
// removes it.
#pragma once
#include <string>

// The file, in the working folder.
constexpr const char* kExitSavesFile = "not_saved_at_exit.txt";

// A save at exit that failed: the file it was to write and why.
void ExitSaveFailed(const char* path, const char* reason);
// After the last save at exit: writes down the failures noted (added to what
// an earlier start could not show). When even that file cannot be written,
// the failures are shown in a message box where dialogs are allowed. False
// then.
bool ExitSavesRecord(void (*show_error)(const char* title, const char* message), const char* title);

// At the start of the game: the failures written down at an earlier exit,
// printed to the terminal; returns the text for the screen ("" when none).
std::string ExitSavesTakeNotice();
// The notice was shown: the file is removed.
void ExitSavesNoticeShown();
