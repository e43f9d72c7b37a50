// The host's settings record and its configuration files: config.ini (with
// !include lines) and config.local.ini are read into g_config; the writer saves
// the host's own settings back into config.ini in place, and the start-up
// writes a commented default file when none exists.
#pragma once
#include "base/types.h"

enum {
  kOutputMethod_SDL = 0,
  kOutputMethod_SDLSoftware = 1,
  kOutputMethod_OpenGL = 2,
};

// display_aspect: 4:3 (pixel aspect 7/6), 8:7 (square pixels), 1:1 (7/8).
enum {
  kDisplayAspect_4_3 = 0,
  kDisplayAspect_8_7 = 1,
  kDisplayAspect_1_1 = 2,
};

// Section codes of config.ini as HandleIniConfig and ReloadSection take them.
enum {
  kIniSection_KeyMap = 0,
  kIniSection_Graphics = 1,
  kIniSection_Sound = 2,
  kIniSection_General = 3,
  kIniSection_Features = 4,
  kIniSection_GamepadMap = 5,
  kIniSection_Netplay = 6,
  kIniSection_Controller = 7,
  kIniSection_ControllerProfile = 8,  // [Controller.<id>]
  kIniSection_Video = 9,              // [Video] and [Emulation]
  kIniSection_Rewind = 10,
  kIniSection_Diagnostics = 11,
};

struct Config {
  i32 window_width, window_height;  // 0 and 0: Auto
  bool new_renderer;
  bool ignore_aspect_ratio;
  u8 display_aspect;
  u8 fullscreen;  // 0 windowed, 1 desktop fullscreen, 2 with a mode change
  u8 window_scale;
  bool enable_audio;
  bool linear_filtering;
  u8 output_method;
  u16 audio_freq;
  u8 audio_channels;
  u16 audio_samples;
  bool autosave;
  bool no_sprite_limits;
  bool widescreen;
  bool display_perf_in_title;
  bool disable_frame_delay;
  bool skip_launcher;
  bool expose_coverage_mod;
  i32 coverage_capture;  // -1 not given, 0 off, 1 on
  char player_name[64];
  char rewind_gesture[64];
  char launcher_gesture[64];
  bool frame_blend;
  u8 vsync;  // 0 off, 1 on, 2 adaptive
  bool rewind_enabled;
  i32 rewind_depth;
  i32 rewind_interval;
  i32 run_ahead;
  char renderer[32];  // empty: none chosen
  i32 volume;         // 0..100
  bool enable_snes9x_oracle;
  char* memory_buffer;      // text of the file read last
  const char* shader_path;  // points into a file text; null for none
  bool enable_gamepad1, enable_gamepad2;
  i32 source_p1, source_p2;  // 0 none, 1 keyboard, 2 gamepad
  i32 gamepad_deadzone;      // axis units, 3277 is 10 %
};

extern Config g_config;

// --- Reader ---

// Reads a configuration file (null: "config.ini") with its includes into
// g_config. The defaults are set before the first file only, so a later file
// (config.local.ini) overrides just the keys it names. Warns when the file
// cannot be read.
void ParseConfigFile(const char* path);
// Reads one file and the files it includes; false when it cannot be read.
bool ParseOneConfigFile(const char* path, int depth);
// Applies one key=value line of a section; false when the value cannot be
// parsed. The value may be cut in place.
bool HandleIniConfig(int section, const char* key, char* value);
// Sets display_aspect from 4:3/CRT/0, 8:7/SquarePixels/1 or 1:1/SquareFrame/2.
bool SnesDisplayAspect_Parse(const char* text);
// Re-applies one section of `path` (null: "config.ini") and then of
// config.local.ini, without messages for its lines and without includes.
// With skip_pad_settings, EnableGamepad1/2 and GamepadDeadzone are left alone.
void ReloadSection(const char* path, const char* header, int section, bool skip_pad_settings);

// Switches set by the start-up before the first ParseConfigFile.
void ConfigUseStateMenuDefaults();
void ConfigUseInGameLauncherDefaults();
// Positive values replace the rewind defaults (depth 60, interval 6).
void ConfigUseRewindDefaults(int depth, int interval);
// Makes the writer save the [Rewind] settings.
void ConfigEnableRewindKeys();

bool ConfigKeyMapMigrated();
// Lines of the files read since ConfigReset that hold no setting (no section
// before them, or no '='): how many, and the file and line of the first.
int ConfigSkippedLines(const char** first_file, int* first_line);
bool ConfigDeadzoneMigrated();
// Whether SourceP1 (player 0) or SourceP2 (player 1) was given.
bool ConfigHasPlayerSource(int player);
bool ConfigStateMenuDefaults();
bool ConfigInGameLauncherDefaults();
bool ConfigRewindKeysEnabled();

// Called by the [KeyMap] parser when it turns an old volume binding into the
// keypad one.
void ConfigNoteKeyMapMigrated();

// Back to the state at process start: g_config zeroed, every flag and default
// cleared, the kept file texts freed. For tests that read several setups.
void ConfigReset();

// --- Writer ---

// Writes the host's own settings into `path` (null: "config.ini"), keeping the
// user's layout, comments and other keys. The file is replaced through a
// temporary file, so a failed write keeps the old one; a rewrite that would
// change no byte writes nothing. False when the file could not be written.
bool WriteConfigFile(const char* path);
// The same, touching only the rows whose value changed since the files were
// read: the others keep their lines as the user left them.
bool WriteConfigFileChanges(const char* path);
// Why the last write failed: "<path>: <the system's reason>"; empty after one
// that succeeded.
const char* ConfigWriteProblem();

// What the writer learns from the reader: the writer row a key sets (-1
// for none), each key line read (from config.ini itself, or from an included
// file or config.local.ini), and the values once the files are read. A value
// that came from another file is written into config.ini only when the run
// changed it.
int ConfigWriterRowOf(int section, const char* key);
void ConfigWriterNoteSetting(int section, const char* key, bool from_config_ini);
void ConfigWriterNoteLoaded();
void ConfigWriterReset();

// The migrations, right after the configuration files were read: when the
// old volume keys or the old dead zone were read and the rewrite would change
// their lines in `path` (null: "config.ini"), leaves a breadcrumb and
// rewrites the file, once per migration. One with nothing to change is done.
void ConfigRewriteMigrated(const char* path);

// Creates config.ini in the working directory when it is missing; when that
// folder is not writable, beside the executable, which then becomes the working
// directory. `default_text` replaces the built-in text when non-null;
// `state_menu_defaults` moves the state-menu and rewind keys to F7 and F8.
void EnsureConfigIniNextToExe(const char* exe_path, const char* default_text = nullptr,
                              bool state_menu_defaults = false);

// The built-in default config.ini text.
const char* ConfigDefaultIniText(bool state_menu_defaults);
