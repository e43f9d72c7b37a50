// Reading the launcher's small hand-editable text files line by line.
#pragma once
#include <cstddef>
#include <cstdio>

// Reads the next line into `buf` (at most size - 1 characters, line feed
// included when it fits). The rest of a longer line is skipped, so it never
// reads as a line of its own. False at the end of the file.
bool launcher_read_line(FILE* f, char* buf, size_t size);
