// Process services: the executable's own path, starting another program from
// an argument vector (never through a shell) and the desktop's file picker.
#pragma once
#include <cstddef>

// Full path of the running executable (/proc/self/exe). False when it cannot
// be read or does not fit `size` with its terminator.
bool platform_exe_path(char* buffer, size_t size);
// Test seam: makes platform_exe_path answer `path` (null restores the real one;
// an empty text makes it fail).
void platform_exe_path_override(const char* path);

// Starts argv[0] with the given NULL-terminated argument vector. A name
// without '/' is looked up in PATH. Returns the child's pid, or -1.
int platform_spawn(const char* const* argv);
// Waits for a child; returns its exit status, 128 + signal when a signal
// ended it, or -1.
int platform_wait(int pid);

// Tells copies of a program that share a folder from each other: takes an
// advisory lock on the folder that the process holds until it ends or calls
// platform_folder_unlock (one lock per process). 1 when taken, 0 when another
// process holds it, -1 when the folder cannot be locked at all.
int platform_folder_lock(const char* path);
void platform_folder_unlock();

// Lowers the calling thread to the least urgent ordinary priority (nice 10
// above its own, at most 19): it gives way to the process's other threads and
// to the machine's other work, yet still runs while every core is busy, unlike
// an idle-class thread, which a busy machine can starve for seconds. False
// when the system refused.
bool platform_lower_thread_priority();

// Runs argv, captures up to size - 1 bytes of its standard output into `out`
// (zero-terminated) and returns the exit status as platform_wait does; -1 when
// it could not be started.
int platform_run_capture(const char* const* argv, char* out, size_t size);

// One filter line of the open-file dialog: a label and ';'-separated patterns.
struct PlatformFileFilter {
  const char* label;
  const char* patterns;
};

// Shows the open-file dialog for an existing file. True with the chosen path
// in `out`; false when the user cancelled or no dialog could be shown.
typedef bool (*PlatformFilePicker)(const char* title, const PlatformFileFilter* filters, int filter_count,
                                   char* out, size_t size);
bool platform_pick_file(const char* title, const PlatformFileFilter* filters, int filter_count, char* out,
                        size_t size);
// Test seam: replaces the dialog (null restores the desktop's, platform/file_dialog.h).
void platform_set_file_picker(PlatformFilePicker picker);
