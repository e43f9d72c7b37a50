// The backslash escapes that every quoted string this system writes shares:
// the JSON of its reports and translation statistics, and the TOML strings of
// the mods state file.
#pragma once

// The two-character escape of tab, line feed, carriage return, '"' and '\'
// ("\t", "\n", "\r", "\"", "\\"); null for any other byte, which each format
// writes by its own rule.
inline const char* text_escape_common(char c) {
  switch (c) {
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: return nullptr;
  }
}
