// Starting a program with everything spelled out: an argument vector (never a
// shell string), an explicit environment, a working folder, the three standard
// streams and, when asked, a session of its own. Every other descriptor of the
// caller is closed in the child.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct PlatformSpawnSpec {
  const char* const* argv = nullptr;  // argv[0] is the program's path (a name without '/' is not looked up)
  const char* const* envp = nullptr;  // null: the caller's environment
  const char* cwd = nullptr;          // null or empty: the caller's working folder
  int stdin_fd = -1;                  // -1: inherited; else this descriptor becomes 0
  int stdout_fd = -1;                 // ... becomes 1
  int stderr_fd = -1;                 // ... becomes 2
  bool new_session = false;           // detach from the caller's terminal and process group
};

// Starts the program. Returns its pid, or -1 with the system's error number in
// *error (when given).
int platform_spawn_spec(const PlatformSpawnSpec& spec, int* error = nullptr);

// An environment block: the caller's environment with some variables replaced
// or added. Each text is "NAME=value".
struct PlatformEnvBlock {
  std::vector<std::string> entries;
  std::vector<const char*> pointers;  // what envp points at; rebuilt by platform_env_pointers
};
// Fills `block` from the caller's environment.
void platform_env_from_process(PlatformEnvBlock* block);
// Sets NAME to `value` in the block (replacing an earlier entry of that name).
void platform_env_set(PlatformEnvBlock* block, const char* name, const char* value);
// The value of NAME in the block, or null.
const char* platform_env_get(const PlatformEnvBlock* block, const char* name);
// The NULL-terminated array for PlatformSpawnSpec::envp.
const char* const* platform_env_pointers(PlatformEnvBlock* block);

// The first regular, executable file called `name` in the ':'-separated
// folder list `path_list` (empty entries mean the working folder). A name
// holding '/' is taken as it is. True with its path in `out`.
bool platform_find_program(const char* name, const char* path_list, char* out, size_t size);
