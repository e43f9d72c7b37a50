/*
 * Carries save failures from one run to the next through a text file and two strings. During exit
 * ExitSaveFailed gathers lines and ExitSavesRecord writes them out. At the next start
 * ExitSavesTakeNotice reads them into s_unshown, where they stay until ExitSavesNoticeShown drops
 * them together with the file. A run that ends before that call passes the old lines on, ahead of
 * its own.
 */
#include "host/startup/exit_saves.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ini_text.h"
#include "host/reports/host_report.h"
#include "platform/fs.h"

namespace {

// Lines an earlier start read but did not show, and this run's failures.
std::string s_unshown;
std::string s_failed;

// "<path>: <reason>" shown as the file's name and the reason.
std::string ScreenEntry(const std::string& line) {
  // The last ": " splits the line, so "saves/a.sav: disk full" becomes "a.sav: disk full".
  const size_t colon = line.rfind(": ");
  std::string file = line.substr(0, colon);
  const size_t slash = file.find_last_of('/');
  if (slash != std::string::npos) file.erase(0, slash + 1);
  return colon == std::string::npos ? file : file + ": " + line.substr(colon + 2);
}

}  // namespace

void ExitSaveFailed(const char* path, const char* reason) {
  s_failed += std::string(path ? path : "?") + ": " + (reason && reason[0] ? reason : "the write failed") + "\n";
}

bool ExitSavesRecord(void (*show_error)(const char* title, const char* message), const char* title) {
  // With no new failure the file is left alone, so lines not yet shown survive in it.
  if (s_failed.empty()) return true;
  const std::string text = s_unshown + s_failed;
  if (platform_write_file_atomic(kExitSavesFile, text.data(), text.size())) {
    fprintf(stderr, "[saves] written down in %s: the next start says what was not saved\n", kExitSavesFile);
    return true;
  }
  const int err = errno;
  fprintf(stderr, "[saves] cannot write %s either (%s)\n", kExitSavesFile, err ? strerror(err) : "refused");
  if (show_error) {
    const std::string message = "Not saved:\n" + s_failed;
    show_error(title, message.c_str());
  }
  return false;
}

std::string ExitSavesTakeNotice() {
  size_t size = 0;
  u8* data = ReadWholeFile(kExitSavesFile, &size);
  if (!data) return "";
  s_unshown.assign((const char*)data, size);
  free(data);
  // The loop below needs this final newline: without it find returns npos, end + 1 wraps to 0 and
  // the scan starts over for ever.
  if (!s_unshown.empty() && s_unshown.back() != '\n') s_unshown += '\n';
  std::string screen;
  size_t at = 0;
  while (at < s_unshown.size()) {
    const size_t end = s_unshown.find('\n', at);
    const std::string line = s_unshown.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    fprintf(stderr, "[saves] Not saved at the last exit: %s\n", line.c_str());
    host_report_breadcrumb("not saved at the last exit: %s", line.c_str());
    screen += (screen.empty() ? "" : "; ") + ScreenEntry(line);
  }
  return screen.empty() ? "" : "Not saved at the last exit: " + screen;
}

void ExitSavesNoticeShown() {
  // If these lines stayed, a later ExitSavesRecord would write them down again.
  s_unshown.clear();
  platform_remove_file(kExitSavesFile);
}
