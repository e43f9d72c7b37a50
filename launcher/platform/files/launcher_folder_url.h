// Folder paths as file URLs for the desktop's URL opener ("Open folder" of a
// mod's folder resource).
#pragma once
#include <filesystem>
#include <string>

// The URL of an existing folder. False with a reason in `error` (and `url`
// empty) for an empty text, a path that cannot be made absolute, or one that
// is not a folder.
bool launcher_directory_url(const char* text, std::string* url, std::string* error);
// The file URL of a path as written: lexically normalised, backslashes as
// "/", a network path ("//server/share") kept as such, and every byte other
// than letters, digits and "-._~/" percent-encoded (a drive letter's colon
// stays).
std::string launcher_directory_path_url(const std::filesystem::path& path);
