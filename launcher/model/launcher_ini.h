// INI files as the launcher's binding stores and settings file change them:
// one key rewritten in place with every other line kept, and a scan over the
// key lines of one section.
#pragma once
#include <string>
#include <vector>

// Sets `key` in `section` of the INI file at `path` (created when missing) to
// `value` (null: empty), as the line "key = value":
// - every section of the name is one: the last active line of the key (the
//   one a reader takes) is replaced; else the first '#'-commented line of the
//   key comes back to life in its place; else the line goes right after the
//   first section's last non-blank line;
// - a missing section is appended after an empty line.
// Every other line stays as it was, with its own line end; the new or changed
// line takes the file's (as launcher_ini_kv_write_all). Control bytes are
// dropped from the section, key and value, so no text can start a line.
// The file is replaced through "<path>.tmp"; false, with the old file whole,
// when it cannot be read, is read-only (IniFileReadOnly) or cannot be
// written: then launcher_ini_write_problem says which file and why.
bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
// "<path>: <reason>" of each launcher_ini_kv_write that failed since
// launcher_ini_forget_write_problem (a refusal said once, "; " between two);
// "" when none did. A binding store that writes its file another way records
// its refusals here too (launcher_ini_note_write_problem), so the launcher
// tells them all as it closes.
const char* launcher_ini_write_problem();
const std::vector<std::string>& launcher_ini_write_problems();
void launcher_ini_note_write_problem(const char* path, const char* reason);
void launcher_ini_forget_write_problem();
// Refusals noted so far in this process, each one counted (a repeated one
// too, and across launcher_ini_forget_write_problem), and the last one as
// "<path>: <reason>": a caller compares the count around a change to learn
// whether its file refused it.
unsigned launcher_ini_write_refusals();
const char* launcher_ini_last_write_problem();

// One key to set, as launcher_ini_kv_write sets it.
struct LauncherIniEdit {
  std::string section, key, value;
};
// Sets every key of `edits`, in order, in one replacement of the file (a
// crash leaves it as it was or with every edit). Lines kept keep their own
// line ends; a new or changed line takes the file's (CR LF when its first
// line ends so). False, with the old file whole and `problem` saying why,
// when the file cannot be read, is read-only (IniFileReadOnly) or cannot be
// written.
bool launcher_ini_kv_write_all(const char* path, const std::vector<LauncherIniEdit>& edits, std::string* problem);

// `text` without its control bytes (CR, LF, tab and the rest below 0x20, DEL).
std::string launcher_ini_clean(const char* text);

enum LauncherIniScanFlags {
  kIniScanSemicolonComments = 1,  // lines starting with ';' are comments too
  kIniScanCutValueAtHash = 2,     // a '#' in a value starts a comment
};
// Calls fn(key, value, ctx) for each "key = value" line of the sections named
// `section` (any case), in file order, with the key and value trimmed, until
// fn returns false. Lines are cut at line feeds, NUL bytes dropped; blank
// lines and lines starting with '#' are skipped. False when the file cannot
// be read.
//
// Both take a section header as the host's configuration reader does
// (IniSectionHeader): "[Sound] ; note" is none, so a key is never written
// into a section the host ignores.
bool launcher_ini_scan(const char* path, const char* section, int flags,
                       bool (*fn)(const char* key, const char* value, void* ctx), void* ctx);

// The file's lines: cut at line feeds, a CR before each dropped, the empty
// piece after a final line feed no line; a missing file has none. False when
// a file is there but cannot be read (rewriting it would lose what it holds).
bool launcher_ini_read_lines(const char* path, std::vector<std::string>* lines);
// Writes every line followed by a line feed, through "<path>.tmp" and a
// rename; false, with the old file whole, when it cannot.
bool launcher_ini_write_lines(const char* path, const std::vector<std::string>& lines);
// Whether `line`, after leading spaces and tabs, starts with `key` (exact
// case) followed by optional spaces or tabs and '='.
bool launcher_ini_line_sets_key(const std::string& line, const char* key);
// Replaces the first of lines [begin, *end) that sets `key` (as above) with
// `line` and drops the later lines of the range that set it too, since a
// reader would take the last; *end follows. False when no line sets it.
bool launcher_ini_replace_key(std::vector<std::string>* lines, size_t begin, size_t* end, const char* key,
                              const std::string& line);
