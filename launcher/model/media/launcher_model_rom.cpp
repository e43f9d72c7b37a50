// Choosing and verifying the media: the ROM or disc image, the disc list, and
// the sidecar files that remember the choice for the next start.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "base/exe_paths.h"
#include "base/hash.h"
#include "base/ini_text.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/model/media/rom_tools.h"
#include "platform/fs.h"

namespace {

const char kSbiNeedsDisc[] = "Select a supported disc first, then select its matching SBI file.";

// A model without a profile counts as a cartridge game, so its image gets hashed and checked like
// a ROM.
bool disc_based(const LauncherModel* m) { return m->profile && m->profile->disc_based; }

// Compares only the tail of the text, so ".SBI" and ".sbi" both match; a null or too short text is
// no match.
bool ends_with_ci(const char* text, const char* suffix) {
  if (!text) return false;
  size_t n = strlen(text), k = strlen(suffix);
  return n >= k && strcasecmp(text + n - k, suffix) == 0;
}

// The file name without its folder and its last extension, at most 127 chars.
std::string file_stem(const char* path) {
  std::string name = lm_file_name(path ? path : "");
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > 127) name.resize(127);
  return name;
}

// crc32 holds the finished value, after the last inversion. sha1 is 40 hex digits and a zero byte,
// or empty when no SHA-1 was asked for.
struct ImageDigests {
  u32 crc32;
  u8 sha256[32];
  char sha1[41];
};

// Hashes an open image in chunks, without the copier or iNES header: a
// multi-gigabyte pick never needs that much memory. False on a read error.
bool hash_image(FILE* f, long long size, bool want_sha1, ImageDigests* out) {
  unsigned char head[16] = {};
  size_t got = fread(head, 1, sizeof head, f);
  long long skip = 0;
  // A copier header shows as 512 bytes beyond a whole number of KiB: a file of 524800 bytes is
  // hashed from byte 512, leaving 524288. This test comes first, so the iNES magic is looked at
  // only when the size does not already point to a copier header.
  if (size % 1024 == 512)
    skip = 512;
  else if (size > 16 && got == 16 && memcmp(head, "NES\x1A", 4) == 0)
    skip = 16;
  // The seek is needed even with nothing to skip, because reading the head has moved the file
  // position.
  if (fseeko(f, (off_t)skip, SEEK_SET) != 0) return false;

  u32 crc = 0xFFFFFFFFu;
  Sha256Ctx sha256;
  Sha1Ctx sha1;
  sha256_init(&sha256);
  sha1_init(&sha1);
  std::string chunk(1 << 20, '\0');
  long long left = size - skip;
  while (left > 0) {
    size_t want = left < (long long)chunk.size() ? (size_t)left : chunk.size();
    size_t n = fread(chunk.data(), 1, want, f);
    // Zero bytes while some are still due means an error or a file that has shrunk. Either way the
    // result is refused, so a digest of half an image is never compared.
    if (n == 0) return false;
    crc = crc32_update(crc, chunk.data(), n);
    sha256_update(&sha256, chunk.data(), n);
    if (want_sha1) sha1_update(&sha1, chunk.data(), n);
    left -= (long long)n;
  }
  out->crc32 = size - skip > 0 ? crc ^ 0xFFFFFFFFu : 0;
  sha256_final(&sha256, out->sha256);
  out->sha1[0] = 0;
  if (want_sha1) {
    u8 digest[20];
    sha1_final(&sha1, digest);
    lumbra_sha1_hex(digest, out->sha1);
  }
  return true;
}

// Only ever turns the SHA flags on, so the caller must have cleared them first. When the image
// cannot be read to its end, no flag is set and the ROM stays unverified.
void verify_image(LauncherModel* m, FILE* f, long long size) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  ImageDigests digests;
  if (!hash_image(f, size, d.expected_sha1 != nullptr, &digests)) return;
  m->rom.crc32_matched = d.has_expected_crc32 && digests.crc32 == d.expected_crc32;
  // The expected digests lie in one flat array of 32 bytes each, so entry 2 starts at byte 64. A
  // null array skips the loop whatever its count says.
  for (uint64_t i = 0; d.expected_sha256 && i < d.expected_sha256_count; i++) {
    if (memcmp(digests.sha256, d.expected_sha256 + i * 32, 32) == 0) m->rom.sha256_matched = true;
  }
  if (!d.expected_sha1) return;
  lm_copy(m->rom.sha1, digests.sha1);
  for (uint64_t i = 0; i < d.expected_sha1_count; i++) {
    const char* want = d.expected_sha1[i];
    // Compares 40 hex digits without case, so the description may spell them in capitals; null
    // entries are passed over.
    if (want && strncasecmp(want, m->rom.sha1, 40) == 0) m->rom.sha1_matched = true;
  }
}

void load_disc_info(LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  LauncherDiscInfo& info = m->disc.info;
  info = LauncherDiscInfo{};
  if (d.disc_info && m->rom.set) {
    // The host fills a local copy, so whatever it wrote before reporting failure never reaches the
    // model.
    LauncherDiscInfo got{};
    if (d.disc_info(m->rom.path, &got)) {
      info = got;
      // The host writes into fixed-size arrays; ending each one here keeps later string reads
      // inside it.
      info.serial[sizeof info.serial - 1] = 0;
      info.region[sizeof info.region - 1] = 0;
      info.title[sizeof info.title - 1] = 0;
      info.detail[sizeof info.detail - 1] = 0;
      info.iso_header = info.iso_header ? 1 : 0;
      return;
    }
  }
  if (m->profile && m->profile->disc_fallback && m->profile->disc_fallback(m, &info)) return;
  // The profile's fallback writes straight into the model, so anything it left behind when it
  // returned false is wiped before going on.
  info = LauncherDiscInfo{};
  if (!m->rom.set) return;
  lm_copy(info.serial, "SCUS-71806");
  lm_copy(info.region, lm_empty(d.subtitle) ? "NTSC-U" : d.subtitle);
  info.iso_header = 1;
  info.verdict = 1;
}

// Loads `path`; a ".sbi" path is first turned into the disc image it goes
// with. `depth` stops a resolver that keeps answering with SBI files.
void set_rom(LauncherModel* m, const char* path_in, int depth) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  char path[512];
  lm_copy(path, path_in);  // path_in may point into the model
  if (ends_with_ci(path, ".sbi")) {
    // An SBI file is matched against the disc already loaded, so without one there is nothing to
    // resolve and the current choice stays as it is.
    if (!m->rom.set || !d.sbi_resolve) {
      lm_copy(m->error, kSbiNeedsDisc);
      return;
    }
    char resolved[512] = "";
    // Depth is tested after the resolver has answered: calls at depth 0 to 3 follow the answer,
    // the one at depth 4 drops it. When the resolver refuses, the loaded disc is kept and the
    // reason it wrote stays in the model's error.
    if (d.sbi_resolve(m->rom.path, path, resolved, sizeof resolved, m->error, sizeof m->error) && depth < 4) {
      resolved[sizeof resolved - 1] = 0;
      set_rom(m, resolved, depth + 1);
    }
    return;
  }

  LauncherRomState& rom = m->rom;
  // What a job said of the file before (a generator's reason for refusing
  // it among them) is no word on this one.
  m->error[0] = 0;
  m->status[0] = 0;
  m->save_note[0] = 0;
  // An empty path is the way to unload: the steps below still run and reset the size, the flags,
  // the save path and the disc info.
  rom.set = path[0] != 0;
  lm_copy(rom.path, path);
  rom.missing[0] = 0;
  rom.sha1[0] = 0;
  // A patched ROM prepared earlier was built from the previous file, so it must be forgotten
  // before another one can be started.
  m->patch.effective_rom[0] = 0;
  m->patch.patched_sha1[0] = 0;
  lm_copy(rom.display_name, rom.set ? lm_file_name(path) : "(none)");
  rom.size_text[0] = 0;
  rom.size = 0;
  rom.crc32_matched = rom.sha256_matched = rom.sha1_matched = false;

  FILE* f = rom.set ? lm_open_media(path) : nullptr;
  if (f) {
    // A failed seek gives -1, which is treated like an empty file: no size, no hashing, and "--"
    // as the size text.
    long long size = fseeko(f, 0, SEEK_END) == 0 ? (long long)ftello(f) : -1;
    if (size > 0) {
      rom.size = size;
      // Shifting by 17 divides by 131072, the bytes in one Mbit: 4194304 bytes read as "4.00 MB
      // (32 Mbit)".
      snprintf(rom.size_text, sizeof rom.size_text, "%.2f MB (%ld Mbit)", (double)size / 1048576.0,
               (long)((size >> 17) & 0xFFF));
      // Disc images are not hashed, so their match flags stay false. The seek back is needed
      // because measuring the size left the position at the end.
      if (!disc_based(m) && fseeko(f, 0, SEEK_SET) == 0) verify_image(m, f, size);
    }
    fclose(f);
  }
  if (!rom.size_text[0]) lm_copy(rom.size_text, "--");
  rom.problem[0] = 0;
  rom.warning[0] = 0;
  // A zero return makes the text a problem, with a stock sentence if the host gave none; otherwise
  // any text is only a warning.
  if (rom.set && !disc_based(m) && d.rom_check) {
    char said[sizeof rom.problem] = "";
    if (!d.rom_check(path, said, (int)sizeof said))
      lm_copy(rom.problem, said[0] ? said : "the game cannot load it");
    else
      lm_copy(rom.warning, said);
  }
  if (d.sram_path_for) {
    char* save = m->info.sram_path;
    const int room = (int)sizeof m->info.sram_path;
    // When the host has no save path for this ROM, the old one is cleared, so the save row cannot
    // act on another game's save.
    if (!rom.set || !d.sram_path_for(path, save, room)) save[0] = 0;
    save[room - 1] = 0;
  }
  // Asked once per ROM: it loads the image on a scratch machine, and the
  // save row asks each frame which file the game would load.
  const long sram_size = rom.set && d.sram_size_for ? d.sram_size_for(path) : 0;
  m->info.sram_size = sram_size > 0 ? sram_size : 0;

  LauncherDiscState& disc = m->disc;
  // Ties the loaded path to a disc slot. The first slot with the same path, or the same file stem
  // without case, becomes the selected one, so "Game (Disc 2).cue" finds a slot holding "game
  // (disc 2).chd". If none fits, the path becomes the user's choice for the slot already selected.
  if (disc.count > 0) {
    if (disc.selected < 0 || disc.selected >= disc.count) disc.selected = 0;
    if (path[0]) {
      std::string stem = file_stem(path);
      int hit = -1;
      for (int i = 0; i < disc.count && hit < 0; i++) {
        const char* slot = launcher_model_disc_path(m, i);
        if (strcmp(slot, path) == 0 || strcasecmp(file_stem(slot).c_str(), stem.c_str()) == 0) hit = i;
      }
      if (hit >= 0)
        disc.selected = hit;
      else
        lm_copy(disc.user_path[disc.selected], path);
    }
    // The settings keep the disc's number and not its slot index, so slot 0 is normally stored as
    // 1.
    m->settings.selected_disc = launcher_model_disc_number(m, disc.selected);
  } else {
    disc.selected = -1;
  }

  if (disc_based(m)) load_disc_info(m);
  // The offer depends on the CRC match made above, so it must be worked out after the hashing; a
  // disc game never gets it.
  m->info.msu1_offer = d.msu1_supported && !lm_empty(d.msu1_patch_path) && rom.set && rom.crc32_matched &&
                       !m->info.msu1_done;
  if (d.bios_used && d.bios_check_ex) launcher_model_refresh_bios_status(m);
}

}  // namespace

void launcher_model_set_rom(LauncherModel* m, const char* path) {
  if (m) set_rom(m, path, 0);
}

int launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc.count : 0; }

int launcher_model_disc_selected(const LauncherModel* m) {
  if (!m || m->disc.count <= 0) return -1;
  // Clamped because the stored index may lie outside the list until a load has put it right.
  return lm_clamp(m->disc.selected, 0, m->disc.count - 1);
}

// Slots without a positive number in the description count from 1 by position: slot 2 becomes disc
// 3. The result 0 means there is no such slot.
int launcher_model_disc_number(const LauncherModel* m, int i) {
  if (!m || i < 0 || i >= m->disc.count) return 0;
  int number = m->info.desc.discs[i].number;
  return number > 0 ? number : i + 1;
}

// Takes a changeable model because a made-up label is written into it. Each slot has its own
// buffer, so labels of several discs can be held at once.
const char* launcher_model_disc_label(LauncherModel* m, int i) {
  if (!m || i < 0 || i >= m->disc.count) return "";
  const char* label = m->info.desc.discs[i].label;
  if (!lm_empty(label)) return label;
  snprintf(m->disc.label[i], sizeof m->disc.label[i], "Disc %d", launcher_model_disc_number(m, i));
  return m->disc.label[i];
}

const char* launcher_model_disc_path(const LauncherModel* m, int i) {
  if (!m || i < 0 || i >= m->disc.count) return "";
  // A path picked by the user wins over the description's default; emptying it brings the default
  // back.
  if (m->disc.user_path[i][0]) return m->disc.user_path[i];
  const char* fallback = m->info.desc.discs[i].default_path;
  return fallback ? fallback : "";
}

void launcher_model_select_disc(LauncherModel* m, int i) {
  if (!m || i < 0 || i >= m->disc.count || i == m->disc.selected) return;
  // Must be set before loading, since a path that matches no slot is stored under the selected
  // one. A slot without a path unloads the ROM. Loading may also move the selection to an earlier
  // slot with the same file stem.
  m->disc.selected = i;
  launcher_model_set_rom(m, launcher_model_disc_path(m, i));
}

void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path) {
  if (!m || i < 0 || i >= m->disc.count) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  char resolved[512] = "";
  if (ends_with_ci(path, ".sbi")) {
    // The SBI file is resolved against this slot's own disc, which need not be the loaded one. If
    // that fails, the slot keeps its path.
    const char* current = launcher_model_disc_path(m, i);
    if (!current[0] || !d.sbi_resolve) {
      lm_copy(m->error, kSbiNeedsDisc);
      return;
    }
    if (!d.sbi_resolve(current, path, resolved, sizeof resolved, m->error, sizeof m->error)) return;
    resolved[sizeof resolved - 1] = 0;
    path = resolved;
  }
  lm_copy(m->disc.user_path[i], path);
  // Other slots only remember their path; it is loaded once they are selected.
  if (i == m->disc.selected) launcher_model_set_rom(m, launcher_model_disc_path(m, i));
}

const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i) {
  if (!m || i < 0 || i >= m->disc.count) return "";
  return lm_file_name(m->info.desc.discs[i].default_path);
}

bool launcher_model_disc_ready(const LauncherModel* m, int i) {
  // Tries the file on disk at every call, so the answer follows files that appear or vanish while
  // the launcher runs.
  return m && i >= 0 && i < m->disc.count && lm_file_readable(launcher_model_disc_path(m, i));
}

int launcher_model_discs_ready_count(const LauncherModel* m) {
  int ready = 0;
  for (int i = 0; m && i < m->disc.count; i++) ready += launcher_model_disc_ready(m, i) ? 1 : 0;
  return ready;
}

namespace {

// `source` with every "<word><sep><from>" (word and separator matched without
// case, the number not followed by a digit) renumbered to `to`. Sets *hits.
std::string renumber(const std::string& source, const char* word, const char* sep, int from, int to, int* hits) {
  std::string key = std::string(word) + sep;
  std::string from_text = std::to_string(from), to_text = std::to_string(to);
  std::string out;
  *hits = 0;
  size_t i = 0;
  while (i < source.size()) {
    size_t number_at = i + key.size();
    // The length test must stay first: it keeps the later comparisons inside the string. The last
    // part stops disc 1 from matching the start of "Disc 10".
    bool match = number_at + from_text.size() <= source.size() &&
                 strncasecmp(source.c_str() + i, key.c_str(), key.size()) == 0 &&
                 source.compare(number_at, from_text.size(), from_text) == 0 &&
                 !(number_at + from_text.size() < source.size() &&
                   source[number_at + from_text.size()] >= '0' && source[number_at + from_text.size()] <= '9');
    if (match) {
      // The word is copied from the source and not from the key, which keeps its spelling: "DISC
      // 1" becomes "DISC 2". Folder names are renumbered too, as whole sets often use the number
      // in both places.
      out.append(source, i, key.size());
      out += to_text;
      i = number_at + from_text.size();
      ++*hits;
    } else {
      out += source[i++];
    }
  }
  return out;
}

}  // namespace

// Takes the first slot whose file can be read as the pattern and looks for the others by changing
// the disc number in its path. Returns how many slots were filled; slots that already have a
// readable file are left alone.
int launcher_model_autofill_sibling_discs(LauncherModel* m) {
  if (!m || m->disc.count < 2) return 0;
  int source = -1;
  for (int i = 0; i < m->disc.count && source < 0; i++) {
    if (launcher_model_disc_ready(m, i)) source = i;
  }
  if (source < 0) return 0;
  // Copied into a string because the loop below writes slot paths in the model.
  const std::string source_path = launcher_model_disc_path(m, source);
  const int from = launcher_model_disc_number(m, source);
  // Tried in the order "disc 1", "disc1", "cd 1", "cd1"; the first renumbered path that can be
  // read is taken.
  static const char* const kWords[] = {"disc", "cd"};
  static const char* const kSeparators[] = {" ", ""};
  int filled = 0;
  for (int slot = 0; slot < m->disc.count; slot++) {
    int to = launcher_model_disc_number(m, slot);
    if (slot == source || to == from || launcher_model_disc_ready(m, slot)) continue;
    bool done = false;
    for (const char* word : kWords) {
      for (const char* sep : kSeparators) {
        if (done) break;
        int hits = 0;
        std::string candidate = renumber(source_path, word, sep, from, to, &hits);
        // Loading copies a path into 512 bytes with its zero byte, so anything longer than 511
        // characters would be cut and is passed over.
        if (hits == 0 || candidate.size() >= 512 || !lm_file_readable(candidate.c_str())) continue;
        launcher_model_set_disc_path(m, slot, candidate.c_str());
        filled++;
        done = true;
      }
    }
  }
  return filled;
}

// Sidecars.

const char* lm_rom_sidecar_name(const LauncherModel* m) {
  const char* name = m ? m->info.desc.rom_sidecar_name : nullptr;
  return lm_empty(name) ? "rom.cfg" : name;
}

namespace {

bool read_first_line(const char* path, char* out, size_t size) {
  FILE* f = lm_open_media(path);
  if (!f) return false;
  char line[1024];
  bool got = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  if (!got) return false;
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  // A remembered path whose file is gone counts as no answer, which lets the caller look in the
  // next place.
  if (n == 0 || !lm_file_readable(line)) return false;
  lm_copy(out, size < 1024 ? size : 1024, line);
  return true;
}

bool has_folder_part(const char* name) {
  // The length test comes before reading name[1], and the colon there catches a drive letter as in
  // "C:rom.cfg".
  return strchr(name, '/') || strchr(name, '\\') || (strlen(name) >= 3 && name[1] == ':');
}

}  // namespace

// Looks for the sidecar under the name as given first, then beside the executable. What it returns
// is the media path on the sidecar's first line, and only if that file can be read.
bool lm_try_cached_rom_name(const char* name, char* out, size_t size) {
  if (lm_empty(name) || !out || size == 0) return false;
  if (read_first_line(name, out, size)) return true;
  if (has_folder_part(name)) return false;  // the same file in both places
  char beside[1100];
  return velmora_exe_dir_path(name, beside, sizeof beside) && read_first_line(beside, out, size);
}

// Empty content removes the sidecar, so the choice is forgotten at the next start. Without a
// folder the name is used as it stands; "saves" and "rom.cfg" give "saves/rom.cfg".
void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* content) {
  if (lm_empty(name)) return;
  std::string path;
  if (!lm_empty(folder)) {
    path = folder;
    char last = path.back();
    if (last != '/' && last != '\\') path += '/';
  }
  path += name;
  // As every settings file: a link at the name is written (or emptied)
  // through and stays.
  if (lm_empty(content)) {
    RemoveWholeFile(path.c_str());
    return;
  }
  // The line end added here is stripped again when the sidecar's first line is read.
  std::string text = std::string(content) + "\n";
  // A failed write is only logged, as the caller gets no result: the game can still run, but the
  // choice is not remembered.
  if (!WriteWholeFileReplacing(path.c_str(), text.data(), text.size()))
    fprintf(stderr, "[launcher] cannot write %s\n", path.c_str());
}
