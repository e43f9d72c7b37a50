// The command line: parsing into HostArgs, the usage text, refusing unknown
// options; and the executable-path helpers that find files beside the
// executable and decide where configuration and saves live.
#pragma once
#include <cstddef>

#include "base/exe_paths.h"
#include "base/types.h"

struct HostArgs {
  const char* rom;  // --rom or the positional ROM, made absolute; null when absent
  const char* config;
  const char* script;
  const char* framedump;
  const char* resume_state;
  i32 paused;
  i32 launcher;
  i32 no_launcher;
  i32 expose_coverage;
  i32 coverage_choice;  // -1 absent, 1 on, 0 off
  i32 help;
  char rom_buf[1024];
  char config_buf[1024];
  char script_buf[1024];
  char framedump_buf[1024];
  char resume_state_buf[1024];
};

// Parses and compacts the vector in place (program path, then every argument
// not consumed, then NULL). 1 success, 0 failure (message printed).
int velmora_host_args_parse(int* argc, char*** argv, HostArgs* args);
void velmora_host_args_usage(const char* program, const char* extra);
// 1 when no kept argument looks like an option; else 0 after the message.
int velmora_host_args_reject_unknown(int argc, char** argv, const char* program, const char* extra);

// Changes to the executable's folder, where the program's files live, also
// when that folder cannot be written (the files are then read but changes are
// not kept). 1 when the working directory is now that folder.
int velmora_anchor_to_exe_dir();
// Why the last anchoring found the executable's folder unwritable (the
// system's reason), or the empty text. Never NULL.
const char* velmora_exe_dir_write_problem();
void SwitchDirectory();
