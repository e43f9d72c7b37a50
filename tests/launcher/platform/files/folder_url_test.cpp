// Folder paths as file URLs for the desktop's folder opener.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launcher/platform/files/launcher_folder_url.h"
#include "tests/host/test_files.h"

namespace {

// None of these paths is created first, so the URL has to come from the text alone.
TEST(FolderUrl, PathsBecomeFileUrls) {
  // A drive path gets an empty host and so three slashes, while a share's server becomes the host.
  // Dot segments are folded away, and escaping goes byte by byte: the two UTF-8 bytes C3 BD become
  // %C3%BD.
  const struct {
    const char* path;
    const char* url;
  } cases[] = {
      {"C:\\Games\\My Mods", "file:///C:/Games/My%20Mods"},
      {"\\\\server\\share\\mods", "file://server/share/mods"},
      {"//server/share/mods", "file://server/share/mods"},
      {"/home/wren/My Mods/", "file:///home/wren/My%20Mods/"},
      {"/home/wren/./mods/../Sk\xC3\xBD", "file:///home/wren/Sk%C3%BD"},
      {"/srv/#1 100%", "file:///srv/%231%20100%25"},
      {"/a:b", "file:///a%3Ab"},
      {"C:", "file:///C%3A"},  // a colon in second place without "/" after it
      {"/keep-._~", "file:///keep-._~"},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher_directory_path_url(c.path), c.url) << c.path;
}

TEST(FolderUrl, OnlyAnExistingFolderHasAUrl) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("My Mods"));
  // This path exists but is a regular file, which must be refused like a missing folder.
  const std::string file = dir.Write("notes.txt", "x");
  std::string url, error;
  EXPECT_TRUE(launcher_directory_url(dir.Path("My Mods").c_str(), &url, &error)) << error;
  // The temporary folder's path goes in unescaped, so this holds only while it has no character
  // that needs escaping.
  EXPECT_EQ(url, "file://" + dir.path + "/My%20Mods");
  EXPECT_EQ(error, "");

  const struct {
    const char* text;
    const char* error;
  } refused[] = {{"", "No folder selected."},
                 {nullptr, "No folder selected."},
                 {file.c_str(), "The selected folder does not exist."},
                 {"/no/such/folder/anywhere", "The selected folder does not exist."}};
  for (const auto& c : refused) {
    // Refilled each round, so that a refusal must clear the URL itself.
    url = "stale";
    EXPECT_FALSE(launcher_directory_url(c.text, &url, &error));
    EXPECT_EQ(url, "");
    // A null text cannot be streamed, hence the substitute word.
    EXPECT_EQ(error, c.error) << (c.text ? c.text : "(none)");
  }

  // A relative folder is taken from the working folder.
  ScopedCwd cwd(dir.path);
  EXPECT_TRUE(launcher_directory_url("My Mods", &url, &error)) << error;
  EXPECT_EQ(url, "file://" + dir.path + "/My%20Mods");
}

}  // namespace
