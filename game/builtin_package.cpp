/*
 * Writes the manifest of the mods built into the program to the mods folder, in the place of an
 * ordinary package. The text is put together from a fixed head, a target naming the game and ROM,
 * and a fixed feature list. Publishing compares that text with the file on disk and writes only
 * when they differ, so repeated calls with the same game and ROM leave a current file alone.
 */
#include "game/builtin_package.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/ini_text.h"
#include "platform/fs.h"

// The folder path is built from this id and the version below, while the manifest head spells both
// out again as literals. Change them together, or the folder and the manifest inside it will
// disagree.
const char kVeskBuiltinPackageId[] = "brazenwingvesk.gameplay";
const char kVeskBuiltinPackageVersion[] = "1.0.0";

namespace {

// These keys belong to the top level of the TOML document, so they must come before the first
// table header; placed after one, they would become part of that table.
const char kHead[] =
    "format_version = 1\n"
    "id = \"brazenwingvesk.gameplay\"\n"
    "version = \"1.0.0\"\n"
    "name = \"Brazenwing gameplay\"\n"
    "author = \"Brazenwing\"\n"
    "description = \"The mods built into the program.\"\n";

// Features, plugins, options and the resource are tied together by the "feature" key, so renaming
// a feature id means changing it in each of its entries. An [[option.choice]] has no such key:
// TOML attaches it to the [[option]] above it, so choices must move with their option. All
// features are off by default. The pieces join into one string, and the leading newline keeps each
// header on its own line.
const char kFeatures[] =
    "\n[[feature]]\nid = \"infinite_lives\"\nname = \"Infinite lives\"\n"
    "description = \"A life lost is given back at once.\"\ndefault_enabled = false\n"
    "\n[[plugin]]\nfeature = \"infinite_lives\"\nid = \"brazenwingvesk.infinite_lives\"\n"
    "\n[[feature]]\nid = \"all_weapons\"\nname = \"All weapons\"\n"
    "description = \"Every weapon is available.\"\ndefault_enabled = false\n"
    "\n[[plugin]]\nfeature = \"all_weapons\"\nid = \"brazenwingvesk.all_weapons\"\n"
    "\n[[feature]]\nid = \"infinite_special\"\nname = \"Infinite special\"\n"
    "description = \"The special counter never falls within a stage.\"\ndefault_enabled = false\n"
    "\n[[plugin]]\nfeature = \"infinite_special\"\nid = \"brazenwingvesk.infinite_special\"\n"
    "\n[[feature]]\nid = \"one_hit_kill\"\nname = \"One-hit kill\"\n"
    "description = \"Every hit defeats the enemy.\"\ndefault_enabled = false\n"
    "\n[[plugin]]\nfeature = \"one_hit_kill\"\nid = \"brazenwingvesk.one_hit_kill\"\n"
    "\n[[feature]]\nid = \"stage_select\"\nname = \"Stage select\"\n"
    "description = \"Offers a list of the stages when a game starts.\"\ndefault_enabled = false\n"
    "\n[[plugin]]\nfeature = \"stage_select\"\nid = \"brazenwingvesk.stage_select\"\n"
    "\n[[option]]\nfeature = \"stage_select\"\nid = \"when\"\nlabel = \"Offer the list\"\n"
    "type = \"choice\"\ndefault = \"every\"\n"
    "\n[[option.choice]]\nvalue = \"every\"\nlabel = \"At every stage start\"\n"
    "\n[[option.choice]]\nvalue = \"start\"\nlabel = \"Only when a new game starts\"\n"
    "\n[[feature]]\nid = \"custom_music\"\nname = \"Custom music\"\n"
    "description = \"Plays your own audio files in place of the game's music.\"\ndefault_enabled = false\n"
    "\n[[plugin]]\nfeature = \"custom_music\"\nid = \"brazenwingvesk.custom_music\"\n"
    "\n[[option]]\nfeature = \"custom_music\"\nid = \"order\"\nlabel = \"Order\"\ntype = \"choice\"\n"
    "default = \"sequential\"\n"
    "\n[[option.choice]]\nvalue = \"sequential\"\nlabel = \"In turn\"\n"
    "\n[[option.choice]]\nvalue = \"random\"\nlabel = \"At random\"\n"
    "\n[[option]]\nfeature = \"custom_music\"\nid = \"on_end\"\nlabel = \"When a track ends\"\ntype = \"choice\"\n"
    "default = \"loop\"\n"
    "\n[[option.choice]]\nvalue = \"loop\"\nlabel = \"Loop it\"\n"
    "\n[[option.choice]]\nvalue = \"next\"\nlabel = \"Play the next file\"\n"
    "\n[[option]]\nfeature = \"custom_music\"\nid = \"volume\"\nlabel = \"Volume (%)\"\ntype = \"integer\"\n"
    "default = 100\nmin = 0\nmax = 200\nstep = 5\n"
    "\n[[option]]\nfeature = \"custom_music\"\nid = \"keep_jingles\"\nlabel = \"Keep the game's jingles\"\n"
    "type = \"boolean\"\ndefault = true\n"
    "\n[[option]]\nfeature = \"custom_music\"\nid = \"match_loudness\"\nlabel = \"Match loudness\"\n"
    "type = \"boolean\"\ndefault = true\n"
    "\n[[option]]\nfeature = \"custom_music\"\nid = \"now_playing\"\nlabel = \"Show the track name\"\n"
    "type = \"boolean\"\ndefault = true\n"
    "\n[[option]]\nfeature = \"custom_music\"\nid = \"now_playing_position\"\nlabel = \"Track name position\"\n"
    "type = \"choice\"\ndefault = \"bottom_center\"\n"
    "\n[[option.choice]]\nvalue = \"bottom_center\"\nlabel = \"Bottom centre\"\n"
    "\n[[option.choice]]\nvalue = \"bottom_right\"\nlabel = \"Bottom right\"\n"
    "\n[[option]]\nfeature = \"custom_music\"\nid = \"skip_key\"\nlabel = \"Skip key\"\ntype = \"choice\"\n"
    "default = \"n\"\n"
    "\n[[option.choice]]\nvalue = \"n\"\nlabel = \"N\"\n"
    "\n[[option.choice]]\nvalue = \"m\"\nlabel = \"M\"\n"
    "\n[[option.choice]]\nvalue = \"backspace\"\nlabel = \"Backspace\"\n"
    "\n[[option.choice]]\nvalue = \"end\"\nlabel = \"End\"\n"
    "\n[[option.choice]]\nvalue = \"none\"\nlabel = \"No skip key\"\n"
    "\n[[resource]]\nfeature = \"custom_music\"\nid = \"music_folder\"\nlabel = \"Music folder\"\n"
    "format = \"folder\"\nrequired = false\n";

}  // namespace

// NULL arguments become empty strings. Both values are pasted between quotes without escaping, so
// they must not contain quotes, backslashes or line breaks.
std::string VeskBuiltinPackageManifest(const char* game_id, const char* rom_sha256) {
  std::string text = kHead;
  text += "\n[[target]]\ngame_id = \"";
  text += game_id ? game_id : "";
  text += "\"\nrom_sha256 = \"";
  text += rom_sha256 ? rom_sha256 : "";
  text += "\"\n";
  text += kFeatures;
  return text;
}

bool VeskPublishBuiltinPackage(const char* mods_dir, const char* game_id, const char* rom_sha256) {
  namespace fs = std::filesystem;
  if (!mods_dir || !mods_dir[0]) return false;
  // With "mods" as the directory, the file is
  // mods/packages/brazenwingvesk.gameplay/1.0.0/manifest.toml.
  fs::path folder = fs::path(mods_dir) / "packages" / kVeskBuiltinPackageId / kVeskBuiltinPackageVersion;
  fs::path file = folder / "manifest.toml";
  std::string text = VeskBuiltinPackageManifest(game_id, rom_sha256);
  size_t have_size = 0;
  // A null result, as for a first run with no manifest yet, goes straight on to writing.
  if (u8* have = ReadWholeFile(file.string().c_str(), &have_size)) {
    // Comparing sizes first keeps memcmp within both buffers. A different game id or ROM hash
    // changes the text and so leads to a rewrite.
    const bool same = have_size == text.size() && memcmp(have, text.data(), have_size) == 0;
    free(have);
    if (same) return true;
  }
  std::error_code ec;
  // The error code overload reports failure without throwing. The result is not examined here,
  // because a folder that could not be created makes the write below fail, and that is where the
  // error is reported.
  fs::create_directories(folder, ec);
  if (!platform_write_file_atomic(file.string().c_str(), text.data(), text.size())) {
    fprintf(stderr, "mods: cannot write the built-in package %s\n", file.string().c_str());
    return false;
  }
  return true;
}
