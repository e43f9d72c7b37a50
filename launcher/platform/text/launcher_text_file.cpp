/*
 * Reads with fgets, then drains an overlong line up to its line feed or the end of the file.
 */
#include "launcher/platform/text/launcher_text_file.h"

#include <cstring>

bool launcher_read_line(FILE* f, char* buf, size_t size) {
  if (!f || !buf || size < 2 || !fgets(buf, (int)size, f)) return false;
  size_t n = strlen(buf);
  if (n && buf[n - 1] != '\n') {
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
  }
  return true;
}
