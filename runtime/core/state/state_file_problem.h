// Why a state file could not be opened to be read, in the player's words:
// what stands at its name instead of a file (a folder, a pipe, a link to a
// device, a link that leads nowhere or round in a loop) or the system's
// reason, so that a slot is called empty only when nothing is there at all.
#pragma once
#include "base/ini_text.h"
#include "platform/fs.h"

struct StateFileProblem {
  bool missing;  // no entry of any kind at the name
  // To follow the file's name, with the name a link leads to: "it leads to
  // /dev/sda, which is a block device".
  char said[kPlatformPathMax + 128];
  // The same for a line on screen, without names: "it leads to a block device".
  char brief[64];
};

// What stands at `path`, whose open for reading as a regular file failed as
// `how` says (how.error the errno of the open or its refusal).
void state_file_problem(const char* path, const FileReadOutcome& how, StateFileProblem* out);
// A file that opened but whose read failed with `error` (an errno, 0 when
// the system gave none).
void state_file_read_problem(int error, StateFileProblem* out);
