// The desktop's own file dialogs and warning box, shown by a dialog program
// of the desktop (zenity, or kdialog on a KDE desktop or where zenity is
// missing) started from an argument vector: titles, labels and patterns reach
// it as separate arguments and are never read by a shell. The dialogs are
// modal: each call blocks until the user closes it.
#pragma once
#include <cstddef>

enum PlatformDialogKind {
  kPlatformDialogOpenFile = 0,  // an existing file
  kPlatformDialogSaveFile = 1,  // a file to write (the dialog asks before replacing one)
  kPlatformDialogFolder = 2,    // an existing folder
};

// One filter line of a file dialog: its label (may be null) and its patterns
// such as "*.sfc"; "*.*" stands for every file.
struct PlatformDialogFilter {
  const char* label;
  const char* const* patterns;
  int count;
};

// The dialog program for this desktop, looked up in PATH; false (out empty)
// when there is none.
bool platform_dialog_program(char* out, size_t size);

// Shows one dialog, starting at the desktop's usual place. 1 with the chosen
// path in `out`; 0 when the user cancelled or chose nothing; -1 when no dialog
// could be shown or the chosen path does not fit `size` (out is then empty).
int platform_dialog_choose(int kind, const char* title, const PlatformDialogFilter* filters, int filter_count,
                           char* out, size_t size);

// A warning with one OK button; false when it could not be shown.
bool platform_dialog_warning(const char* title, const char* text);
