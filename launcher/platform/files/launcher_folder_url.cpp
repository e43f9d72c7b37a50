/*
 * Turns a folder path into a percent-encoded file URL, after checking that the folder exists. The
 * checked entry makes the text absolute, asks the file system what it names, and only for a
 * directory hands the absolute path to the converter, which reads no disk and checks nothing
 * itself. No state is kept between calls.
 */
#include "launcher/platform/files/launcher_folder_url.h"

#include <exception>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool copied_as_is(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_' || c == '~';
}

}  // namespace

std::string launcher_directory_path_url(const fs::path& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string t = path.lexically_normal().string();
  for (char& c : t)
    if (c == '\\') c = '/';
  const std::string& raw = path.native();
  // Normalising can fold a leading "//" into one slash, so the path as given decides:
  // "//server/share" may arrive here as "/server/share" and gets its second slash back.
  if (raw.size() >= 2 && is_separator(raw[0]) && is_separator(raw[1]) && t.rfind("//", 0) != 0)
    t = (t.rfind('/', 0) == 0 ? "/" : "//") + t;

  std::string url = t.rfind("//", 0) == 0 ? "file:" : t.rfind('/', 0) == 0 ? "file://" : "file:///";
  for (size_t i = 0; i < t.size(); i++) {
    const unsigned char c = (unsigned char)t[i];
    if (copied_as_is(c) || (i == 1 && c == ':' && i + 1 < t.size() && t[i + 1] == '/')) {
      url += (char)c;
    } else {
      // High half first, then low: a space (0x20) becomes "%20".
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

bool launcher_directory_url(const char* text, std::string* url, std::string* error) {
  url->clear();
  error->clear();
  if (!text || !text[0]) {
    *error = "No folder selected.";
    return false;
  }
  try {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(text), ec);
    if (ec) {
      *error = ec.message();
      return false;
    }
    const fs::file_status status = fs::status(absolute, ec);
    if (fs::is_directory(status)) {
      *url = launcher_directory_path_url(absolute);
      return true;
    }
    // A missing path is no failure of the status read, only not a folder.
    const bool read_failed = ec && status.type() != fs::file_type::not_found;
    *error = read_failed ? ec.message() : "The selected folder does not exist.";
    return false;
  } catch (const std::exception& e) {
    url->clear();
    *error = std::string("Invalid folder path: ") + e.what();
    return false;
  }
}
