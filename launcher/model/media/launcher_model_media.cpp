#include "launcher/model/media/launcher_model_media.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/ini_text.h"
#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/model/media/rom_tools.h"
#include "platform/fs.h"

namespace {

bool is_psx(const LauncherModel* m) { return m->profile && strcmp(m->profile->key, "psx") == 0; }

int players(const LauncherModel* m) { return lm_clamp(m->info.desc.player_count, 1, 8); }

bool valid_port(const LauncherModel* m, int port) {
  return m && port >= 0 && port < launcher_model_pak_ports(m);
}

}  // namespace

int launcher_model_pak_ports(const LauncherModel* m) {
  if (!m) return 0;
  const RecompLauncherCGameDesc& d = m->info.desc;
  int count = launcher_model_visible_player_count(m);
  int ports;
  if (m->profile && m->profile->per_player_paks)
    ports = count;
  else
    ports = d.pak_ports <= 0 ? 0 : (count < d.pak_ports ? count : d.pak_ports);
  return ports < 4 ? ports : 4;
}

void lm_read_tpak(LauncherModel* m, int port) {
  if (!m || port < 0 || port >= 4) return;
  LauncherTpakSlot& slot = m->info.tpak[port];
  slot = LauncherTpakSlot{};
  const RecompLauncherCGameDesc& d = m->info.desc;
  const char* rom = m->settings.tpak_rom[port];
  const char* save = m->settings.tpak_save[port];
  if (!d.tpak_inspect || !rom[0]) return;
  LauncherTpakInfo info{};
  if (!d.tpak_inspect(rom, save[0] ? save : nullptr, &info)) return;
  info.title[sizeof info.title - 1] = 0;
  info.detail[sizeof info.detail - 1] = 0;
  info.id[sizeof info.id - 1] = 0;
  slot.info = info;
  slot.valid = true;
}

void lm_inspect_memcard(LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return;
  LauncherMemcardSlot& card = m->info.memcard[slot];
  card.inspected = false;
  card.usable = false;
  const char* path = m->settings.memcard_path[slot];
  if (!m->info.desc.memcard_inspect || !path[0]) return;
  LauncherMemcardInfo info{};
  if (!m->info.desc.memcard_inspect(path, &info)) return;
  uint16_t mask = 0;
  for (int n = 0; n < 15; n++) {
    if (info.blocks[n]) mask |= (uint16_t)(1u << n);
  }
  card.used_mask = mask;
  card.usable = info.usable != 0;
  card.inspected = true;
}

uint8_t lm_password_check_byte(const uint8_t digits[12]) {
  uint8_t check = digits[0] ^ 0x9A;
  for (int i = 1; i < 12; i++) check = (uint8_t)(check * 33) ^ digits[i];
  return check;
}

bool lm_password_from_record(const uint8_t record[kPasswordRecordSize], char* out, size_t size) {
  static const uint8_t kMagic[8] = {'Z', 'E', 'K', 'P', 'A', 'S', 'S', 0};
  if (memcmp(record, kMagic, sizeof kMagic) != 0 || record[8] != 1) return false;
  const uint8_t* digits = record + 9;
  for (int i = 0; i < 12; i++) {
    if (digits[i] < 1 || digits[i] > 8) return false;
  }
  if (record[21] != lm_password_check_byte(digits)) return false;
  snprintf(out, size, "%u%u%u%u-%u%u%u%u-%u%u%u%u", digits[0], digits[1], digits[2], digits[3], digits[4], digits[5],
           digits[6], digits[7], digits[8], digits[9], digits[10], digits[11]);
  return true;
}

void launcher_model_password_reload(LauncherModel* m) {
  if (!m) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  char* shown = m->info.password;
  shown[0] = 0;
  if (!lm_empty(d.password_save_path)) {
    FILE* f = OpenRegularFile(d.password_save_path, "rb", nullptr, 0);
    if (!f) return;
    uint8_t record[kPasswordRecordSize];
    bool ok = (d.password_record_offset <= 0 || fseek(f, d.password_record_offset, SEEK_SET) == 0) &&
              fread(record, 1, sizeof record, f) == sizeof record;
    fclose(f);
    if (ok) lm_password_from_record(record, shown, sizeof m->info.password);
    return;
  }
  if (lm_empty(d.password_text_path)) return;
  FILE* f = OpenRegularFile(d.password_text_path, "rb");
  if (!f) return;
  char line[128];
  if (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    lm_copy(m->info.password, line);
  }
  fclose(f);
}

// Memory cards.

uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return 0;
  const LauncherMemcardSlot& card = m->info.memcard[slot];
  if (card.inspected) return card.used_mask;
  if (card.new_card || m->info.desc.memcard_inspect) return 0;
  if (m->profile && m->profile->memcard_preview && m->profile->memcard_preview()) return card.used_mask;
  return slot == 0 ? 0x25 : 0x09;
}

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
  if (!m || slot < 0 || slot > 1) return;
  lm_copy(m->settings.memcard_path[slot], path);
  m->info.memcard[slot].new_card = false;
  lm_inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return;
  int& enabled = m->settings.memcard_enabled[slot];
  enabled = enabled == 0 ? 1 : 0;
}

void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
  if (!m || slot < 0 || slot > 1 || lm_empty(path)) return;
  if (lumbra_memcard_format_file(path) != 0) return;
  lm_copy(m->settings.memcard_path[slot], path);
  lm_inspect_memcard(m, slot);
  m->info.memcard[slot].new_card = true;
}

// Transfer Pak.

void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path) {
  if (!valid_port(m, port)) return;
  lm_copy(m->settings.tpak_rom[port], path);
  if (!lm_empty(path)) m->settings.tpak_override[port] = 1;
  lm_read_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path) {
  if (!valid_port(m, port)) return;
  lm_copy(m->settings.tpak_save[port], path);
  lm_read_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int port) {
  if (!valid_port(m, port)) return;
  m->settings.tpak_rom[port][0] = 0;
  m->settings.tpak_save[port][0] = 0;
  m->settings.tpak_override[port] = 0;
  m->info.tpak[port] = LauncherTpakSlot{};
}

bool launcher_model_tpak_enabled(const LauncherModel* m, int port) {
  if (!valid_port(m, port)) return false;
  int override = m->settings.tpak_override[port];
  return override > 0 || (override == 0 && m->settings.tpak_rom[port][0]);
}

void launcher_model_toggle_tpak(LauncherModel* m, int port) {
  if (!valid_port(m, port)) return;
  m->settings.tpak_override[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

// Multitap and players.

bool launcher_model_multitap_available(const LauncherModel* m) { return m && is_psx(m) && players(m) > 2; }

bool launcher_model_multitap_enabled(const LauncherModel* m) {
  return launcher_model_multitap_available(m) && m->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
  if (!launcher_model_multitap_available(m)) return;
  m->settings.multitap = m->settings.multitap ? 0 : 1;
  int visible = launcher_model_visible_player_count(m);
  if (m->player >= visible) m->player = visible - 1;
}

int launcher_model_visible_player_count(const LauncherModel* m) {
  if (!m) return 1;
  int count = players(m);
  return is_psx(m) && count > 2 && !m->settings.multitap ? 2 : count;
}

bool launcher_model_multitap_analog_available(const LauncherModel* m) {
  if (!m || players(m) <= 2 || !is_psx(m)) return false;
  return m->info.desc.pad_mode_per_player || m->info.desc.fixed_pad_mode != 2;
}

bool launcher_model_multitap_analog_enabled(const LauncherModel* m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
  if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

// Virtual stylus.

bool launcher_model_virtual_stylus_available(const LauncherModel* m) {
  return m && m->info.desc.virtual_stylus_offered;
}

bool launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
  return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
  if (launcher_model_virtual_stylus_available(m))
    m->settings.virtual_stylus = launcher_model_virtual_stylus_enabled(m) ? -1 : 1;
}

// Save RAM.

bool lm_copy_file(const char* from, const char* to) {
  return !lm_empty(from) && !lm_empty(to) && platform_copy_file_atomic(from, to);
}

namespace {

// The largest battery save a cartridge has (512 KiB): an import of a game
// whose battery size is not known copies no more than that.
constexpr long kLargestBatterySave = 512 * 1024;

void save_note(LauncherModel* m, bool refused, const std::string& text) {
  lm_copy(m->save_note, text.c_str());
  m->save_note_refused = refused;
  fprintf(stderr, "[launcher] %s\n", text.c_str());
}

// The save as "<save>.bak"; true when there was no save to keep.
bool back_up_save(const std::string& save) {
  if (!platform_file_exists(save.c_str())) return true;
  return lm_copy_file(save.c_str(), (save + ".bak").c_str());
}

bool name_taken(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Moves `path` to "<path><suffix>", or "<path><suffix>-2" and on when that
// name is taken, so that no file kept earlier is replaced. The name it took,
// or "" when the file could not be moved.
std::string keep_aside(const std::string& path, const char* suffix) {
  for (int n = 1; n < 1000; n++) {
    const std::string kept = path + suffix + (n == 1 ? "" : "-" + std::to_string(n));
    if (name_taken(kept)) continue;
    if (platform_replace_file(path.c_str(), kept.c_str())) return kept;
    break;
  }
  fprintf(stderr, "[launcher] could not move %s aside; it is left as it is\n", path.c_str());
  return "";
}

std::string keep_cleared(const std::string& path) { return keep_aside(path, ".cleared"); }

// The size of a battery save in the user's words: "8 KiB (8192 bytes)".
std::string save_size_text(long long bytes) {
  if (bytes >= 1024 && bytes % 1024 == 0)
    return std::to_string(bytes / 1024) + " KiB (" + std::to_string(bytes) + " bytes)";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

bool refuse_import(LauncherModel* m, const char* file, const std::string& why) {
  save_note(m, true, std::string(lm_file_name(file)) + " was not imported: " + why + ". The save is left as it is.");
  return false;
}

std::string reason_of(int err) { return err ? strerror(err) : "refused"; }

// Reads the file chosen for an import into `out`. Only a regular file is
// taken, and that is known only of the opened file: it is opened without
// waiting, so that a pipe or a device is refused at once, never read (a pipe
// would block the launcher, a device fill the disk). No more than the game's
// battery size is read, and a file of another size is refused, since the
// game would not load it. False with the reason on the row.
bool read_import(LauncherModel* m, const char* file, std::vector<uint8_t>* out) {
  const int fd = open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return refuse_import(m, file, "it could not be opened (" + reason_of(errno) + ")");
  struct stat st;
  std::string why;
  if (fstat(fd, &st) != 0)
    why = "it could not be read (" + reason_of(errno) + ")";
  else if (S_ISDIR(st.st_mode))
    why = "it is a folder";
  else if (S_ISFIFO(st.st_mode))
    why = "it is a pipe, not a file";
  else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    why = "it is a device, not a file";
  else if (!S_ISREG(st.st_mode))
    why = "it is not a file";
  const long expected = m->info.sram_size;
  const long limit = expected > 0 ? expected : kLargestBatterySave;
  long long got = 0;
  if (why.empty()) {
    // Read one byte past the limit, to know a file that grew since fstat.
    out->resize((size_t)limit + 1);
    while (got < limit + 1) {
      const ssize_t n = read(fd, out->data() + got, (size_t)(limit + 1 - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = "it could not be read (" + reason_of(errno) + ")";
        break;
      }
      if (n == 0) break;
      got += n;
    }
  }
  close(fd);
  if (why.empty() && expected > 0 && got != expected)
    why = "it is " + save_size_text(got > limit ? std::max((long long)st.st_size, got) : got) +
          ", and this game's battery save is " + save_size_text(expected);
  else if (why.empty() && got > limit)
    why = "it is larger than " + save_size_text(limit) + ", the largest battery save";
  else if (why.empty() && got == 0)
    why = "it is empty";
  if (!why.empty()) {
    out->clear();
    return refuse_import(m, file, why);
  }
  out->resize((size_t)got);
  return true;
}

// Where a write to `path` lands (through a link there to its target).
std::string write_target(const std::string& path) {
  char target[kPlatformPathMax];
  return platform_write_target(path.c_str(), target, sizeof target) ? std::string(target) : path;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa, sb;
  return stat(a.empty() ? "." : a.c_str(), &sa) == 0 && stat(b.empty() ? "." : b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A path as the row shows it. A link's target is joined to the link's
// folder ("saves/game/../../cloud/real.srm"), so the path is tidied of its
// "." and ".." parts; where a folder on the way is itself a link, ".." does
// not lead where the tidied text says, and the folder is shown as the
// system resolves it.
std::string shown_path(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path given(path);
  const fs::path tidy = given.lexically_normal();
  if (tidy.native() == path || tidy.empty()) return path;
  if (same_folder(given.parent_path(), tidy.parent_path())) return tidy.string();
  char real[PATH_MAX];
  const std::string folder = given.parent_path().empty() ? "." : given.parent_path().string();
  if (!realpath(folder.c_str(), real)) return tidy.string();
  return (fs::path(real) / given.filename()).string();
}

// What the game takes as its battery save at start: a regular file it can
// read, of the battery's size (when known; never empty).
bool loads_as_save(const std::string& path, long size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  if (size > 0 && st.st_size != size) return false;
  return access(path.c_str(), R_OK) == 0;
}

}  // namespace

const char* launcher_model_sram_path(const LauncherModel* m) { return m ? m->info.sram_path : ""; }

std::string launcher_model_sram_loaded_file(const LauncherModel* m) {
  if (!m || lm_empty(m->info.sram_path)) return "";
  const std::string save = m->info.sram_path;
  if (loads_as_save(save, m->info.sram_size)) return save;
  if (loads_as_save(save + ".bak", m->info.sram_size)) return save + ".bak";
  return "";
}

bool launcher_model_sram_clearable(const LauncherModel* m) {
  if (!m || lm_empty(m->info.sram_path)) return false;
  const std::string save = m->info.sram_path;
  return platform_file_exists(save.c_str()) || platform_file_exists((save + ".bak").c_str());
}

namespace {

// How the save's name is shown: its file name, and where it leads when a
// link there keeps it elsewhere.
std::string save_place(const std::string& save, const std::string& target) {
  std::string text = lm_file_name(save.c_str());
  if (target != save) text += " (which leads to " + shown_path(target) + ")";
  return text;
}

// Writes an import into the character device the save leads to (a null
// device keeps none of it). False with the reason on the row.
bool import_into_device(LauncherModel* m, const char* file, const std::string& save, const std::string& target,
                        const std::vector<uint8_t>& data) {
  PlatformAtomicFile out;
  errno = 0;
  bool ok = platform_atomic_open(&out, target.c_str()) && out.device;
  if (!ok) {
    const std::string why = out.refused ? std::string(out.refused) : reason_of(errno);
    if (out.file) platform_atomic_abort(&out);
    return refuse_import(m, file, save_place(save, target) + " could not be written into (" + why + ")");
  }
  if (!data.empty() && fwrite(data.data(), 1, data.size(), out.file) != data.size()) {
    const int err = errno;
    platform_atomic_abort(&out);
    return refuse_import(m, file, save_place(save, target) + " could not be written into (" + reason_of(err) + ")");
  }
  if (!platform_atomic_commit(&out))
    return refuse_import(m, file, save_place(save, target) + " could not be written into (" + reason_of(errno) + ")");
  const std::string where = target != save
                                ? shown_path(target) + ", a device, where " + lm_file_name(save.c_str()) + " leads"
                                : std::string(lm_file_name(save.c_str())) + ", which is a device";
  save_note(m, true,
            std::string(lm_file_name(file)) + " went into " + where +
                ": no file keeps it, and the game starts without this save.");
  return true;
}

// What an import moved aside before it wrote: a damaged save or a damaged
// backup, each under the name keep_aside took ("" when it moved none), and
// the names the row gives them.
struct SetAside {
  std::string save_name;  // the save, or where a link at its name leads
  std::string bak_name;
  std::string save;
  std::string bak;
  bool bak_renewed = false;  // the backup is a copy of the save now
  // A kept save is named in full where a link took it elsewhere; a kept
  // backup always sits beside the save.
  bool save_elsewhere = false;
  std::string kept_save() const { return save_elsewhere ? shown_path(save) : lm_file_name(save.c_str()); }
  std::string kept_bak() const { return lm_file_name(bak.c_str()); }
};

// Moves a file kept aside back under `name`, when nothing took that name
// since; `kept` is emptied once it is back.
void put_back(std::string* kept, const std::string& name) {
  if (kept->empty() || name_taken(name) || !platform_replace_file(kept->c_str(), name.c_str())) return;
  kept->clear();
}

// The refusal of an import that failed after it moved files aside: what
// went back is as it was, and what could not go back is named where it is.
bool refuse_after_aside(LauncherModel* m, const char* file, const std::string& why, const SetAside& aside) {
  std::string text = std::string(lm_file_name(file)) + " was not imported: " + why + ".";
  if (!aside.save.empty()) {
    text += " The save there before, which was not complete, could not be put back as " + aside.save_name +
            ": it is kept as " + aside.kept_save() + ".";
  } else {
    text += " The save is left as it is.";
    if (!aside.bak.empty() && aside.bak_renewed)
      text += " Its backup was not complete; it is kept as " + aside.kept_bak() + ", and " + aside.bak_name +
              " is now a copy of the save.";
    else if (!aside.bak.empty())
      text += " Its backup, which was not complete, could not be put back as " + aside.bak_name +
              ": it is kept as " + aside.kept_bak() + ".";
  }
  save_note(m, true, text);
  return false;
}

}  // namespace

bool launcher_model_import_sram(LauncherModel* m, const char* file) {
  if (!m || lm_empty(m->info.sram_path) || lm_empty(file)) return false;
  const std::string save = m->info.sram_path;
  if (platform_same_file(file, save.c_str())) {
    save_note(m, true, std::string(lm_file_name(file)) + " is the save itself; nothing was imported.");
    return false;
  }
  // Only a file is replaced: a folder, a pipe, a socket or a disk where the
  // save's name leads is refused, and a device there is written into.
  const std::string target = write_target(save);
  if (const char* why = platform_write_refusal(target.c_str())) {
    const std::string what = strncmp(why, "it ", 3) == 0 ? why + 3 : why;
    save_note(m, true,
              std::string(lm_file_name(file)) + " was not imported: " + lm_file_name(save.c_str()) +
                  ", where the game reads its save, " +
                  (target != save ? "leads to " + shown_path(target) + ", which " + what : what) + ".");
    return false;
  }
  struct stat st;
  const bool device = lstat(target.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  // Read whole before anything is written: the chosen file may be the
  // ".bak" the backup is about to replace.
  std::vector<uint8_t> data;
  if (!read_import(m, file, &data)) return false;
  if (device) return import_into_device(m, file, save, target, data);
  // A ROM not played yet has no save folder.
  const size_t slash = target.find_last_of("/\\");
  if (slash != std::string::npos && slash > 0) platform_mkdirs(target.substr(0, slash).c_str());
  // As the game's own writer does: a save that is not complete (cut short by
  // a crash, say, when the game loads the backup instead) never replaces the
  // backup, which may be the last good copy; it is kept under a name of its
  // own, and so is a backup that is not complete before a save replaces it.
  // The row says where each went; when the import fails after, what was
  // moved goes back under its name, or the row says where it is.
  const long size = m->info.sram_size;
  const std::string bak = save + ".bak";
  SetAside aside;
  aside.save_elsewhere = target != save;
  aside.save_name = aside.save_elsewhere ? shown_path(target) : lm_file_name(target.c_str());
  aside.bak_name = lm_file_name(bak.c_str());
  if (platform_file_exists(target.c_str()) && !loads_as_save(target, size)) {
    aside.save = keep_aside(target, ".refused");
    if (aside.save.empty()) return refuse_import(m, file, "the damaged save could not be moved aside first");
  } else if (platform_file_exists(target.c_str())) {
    if (platform_file_exists(bak.c_str()) && !loads_as_save(bak, size) &&
        (aside.bak = keep_aside(bak, ".refused")).empty())
      return refuse_import(m, file, "the damaged backup could not be moved aside first");
    errno = 0;
    if (!back_up_save(save)) {
      const std::string why = "the save could not be backed up first (" + reason_of(errno) + ")";
      put_back(&aside.bak, bak);
      return refuse_after_aside(m, file, why, aside);
    }
    aside.bak_renewed = true;
  }
  errno = 0;
  if (!platform_write_file_atomic(target.c_str(), data.data(), data.size())) {
    const std::string why = aside.save_name + " could not be written (" + reason_of(errno) + ")";
    put_back(&aside.save, target);
    return refuse_after_aside(m, file, why, aside);
  }
  const std::string name = lm_file_name(file);
  if (!aside.save.empty()) {
    const std::string backup = platform_file_exists(bak.c_str()) ? ", and " + aside.bak_name + " stays the backup" : "";
    save_note(m, false,
              name + " was imported. The save there before was not complete; it is kept as " + aside.kept_save() +
                  backup + ".");
  } else if (!aside.bak.empty()) {
    save_note(m, false,
              name + " was imported, and the save before it is now the backup, " + aside.bak_name +
                  ". The backup before was not complete; it is kept as " + aside.kept_bak() + ".");
  } else {
    m->save_note[0] = 0;
  }
  return true;
}

bool launcher_model_clear_sram(LauncherModel* m) {
  if (!m || lm_empty(m->info.sram_path)) return false;
  const std::string save = m->info.sram_path;
  // The game loads "<save>.bak" when the save is missing or damaged (a
  // crash between the steps of its write leaves it so, and so did earlier
  // Clears), so the backup is moved aside too, and alone when it is all
  // there is; both are kept under names the game does not read and no later
  // Clear replaces. The backup goes first: a failure in between leaves the
  // save in its place, to be cleared again. A save kept elsewhere by a link
  // is moved aside where it is, and the link stays, so that the game's next
  // save reaches that place again; only a file is ever moved, never a
  // device or whatever else the link leads to.
  const std::string target = write_target(save);
  const std::string bak = save + ".bak";
  const bool has_save = platform_file_exists(target.c_str());
  const bool has_bak = platform_file_exists(bak.c_str());
  if (!has_save && !has_bak) return false;
  std::string kept_bak;
  if (has_bak && (kept_bak = keep_cleared(bak)).empty()) {
    save_note(m, true, "The save was not cleared: its backup could not be moved aside.");
    return false;
  }
  if (!has_save) {
    save_note(m, false, "Cleared: the game starts without a save. The backup it would have loaded is kept as " +
                            std::string(lm_file_name(kept_bak.c_str())) + ".");
    return true;
  }
  const std::string kept = keep_cleared(target);
  if (kept.empty()) {
    std::string text = "The save was not cleared: it could not be moved aside.";
    if (!kept_bak.empty())
      text += " Its backup was moved aside, as " + std::string(lm_file_name(kept_bak.c_str())) + ".";
    save_note(m, true, text);
    return false;
  }
  std::string text = "Cleared: the game starts without a save. The old save is kept as " +
                     (target != save ? shown_path(kept) : std::string(lm_file_name(kept.c_str())));
  if (!kept_bak.empty()) text += ", its backup as " + std::string(lm_file_name(kept_bak.c_str()));
  save_note(m, false, text + ".");
  return true;
}

bool lm_read_whole_file(const char* path, std::vector<uint8_t>* out) {
  out->clear();
  FILE* f = lm_open_media(path);
  if (!f) return false;
  bool ok = fseeko(f, 0, SEEK_END) == 0;
  off_t size = ok ? ftello(f) : -1;
  ok = ok && size >= 0 && (uint64_t)size <= kRomToolsMaxImage && fseeko(f, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize((size_t)size);
    ok = size == 0 || fread(out->data(), 1, out->size(), f) == out->size();
  }
  fclose(f);
  if (!ok) out->clear();
  return ok;
}

// MSU-1.

std::string lm_msu1_target_path(const char* rom_path) {
  std::string path = rom_path ? rom_path : "";
  size_t name_at = (size_t)(lm_file_name(rom_path) - (rom_path ? rom_path : ""));
  size_t dot = path.rfind('.');
  std::string extension;
  if (dot != std::string::npos && dot >= name_at) {
    extension = path.substr(dot);
    path.resize(dot);
  }
  return path + ".msu1" + extension;
}

namespace {

// Writes `data` under a temporary name renamed into place; messages as the
// MSU-1 patch reports them.
bool write_produced_rom(const std::string& path, const uint8_t* data, size_t size) {
  PlatformAtomicFile file;
  if (!platform_atomic_open(&file, path.c_str())) {
    fprintf(stderr, "launcher: cannot write %s\n", path.c_str());
    return false;
  }
  if (size && fwrite(data, 1, size, file.file) != size) {
    platform_atomic_abort(&file);
    fprintf(stderr, "launcher: short write to %s\n", path.c_str());
    return false;
  }
  if (!platform_atomic_commit(&file)) {
    fprintf(stderr, "launcher: short write to %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

void launcher_model_apply_msu1_patch(LauncherModel* m) {
  if (!m || !m->info.msu1_offer || !m->rom.set) return;
  const char* patch_path = m->info.desc.msu1_patch_path;
  if (lm_empty(patch_path)) return;
  std::vector<uint8_t> rom, patch;
  uint8_t* patched = nullptr;
  size_t patched_size = 0;
  if (!lm_read_whole_file(m->rom.path, &rom) || !lm_read_whole_file(patch_path, &patch) ||
      !ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &patched, &patched_size)) {
    fprintf(stderr, "launcher: IPS patch failed (%s)\n", patch_path);
    return;
  }
  std::string target = lm_msu1_target_path(m->rom.path);
  bool written = write_produced_rom(target, patched, patched_size);
  free(patched);
  if (!written) return;
  fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target.c_str());
  m->info.msu1_done = true;
  m->info.msu1_offer = false;
  launcher_model_set_rom(m, target.c_str());
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
  if (!m || !m->info.msu1_offer) return;
  m->info.msu1_offer = false;
  m->info.msu1_done = true;
}

// User ROM patch.

namespace {

void forget_patched_rom(LauncherModel* m) {
  m->patch.effective_rom[0] = 0;
  m->patch.patched_sha1[0] = 0;
  m->settings.patched_rom_source[0] = 0;
  m->settings.patched_rom_sha1[0] = 0;
  m->settings.patched_rom_crc32[0] = 0;
}

bool patch_failed(LauncherModel* m, const char* message) {
  lm_copy(m->patch.message, message);
  return false;
}

std::string sha1_hex_of(const std::vector<uint8_t>& data) {
  uint8_t digest[20];
  char hex[41];
  lumbra_sha1_compute(data.data(), data.size(), digest);
  lumbra_sha1_hex(digest, hex);
  return hex;
}

}  // namespace

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
  if (!m || !m->info.desc.rom_patch_offered) return;
  lm_copy(m->settings.rom_patch_path, path);
  m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
  forget_patched_rom(m);
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
  if (!m || !m->info.desc.rom_patch_offered) return;
  m->settings.rom_patch_path[0] = 0;
  m->settings.rom_patch_enabled = 0;
  forget_patched_rom(m);
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
  if (!m || !m->info.desc.rom_patch_offered) return;
  if (!m->settings.rom_patch_path[0]) {
    lm_copy(m->patch.message, "Select a patch file first.");
    return;
  }
  m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
}

std::string lm_path_extension(const char* path) {
  const char* name = lm_file_name(path);
  const char* dot = strrchr(name, '.');
  if (!dot || strlen(dot) > 12) return ".rom";
  return dot;
}

bool launcher_model_prepare_rom_patch(LauncherModel* m) {
  if (!m) return false;
  const RecompLauncherCGameDesc& d = m->info.desc;
  RecompLauncherCSettings& s = m->settings;
  if (!d.rom_patch_offered || !s.rom_patch_enabled) {
    lm_copy(s.patched_rom_source, m->rom.path);
    return true;
  }
  if (!m->rom.set || !launcher_model_rom_verified(m) || !m->rom.sha1[0])
    return patch_failed(m, "The source ROM must verify before applying a patch.");
  if (!s.rom_patch_path[0] || lm_empty(d.patch_cache_dir))
    return patch_failed(m, "Patch file or cache directory is unavailable.");
  std::vector<uint8_t> rom, patch;
  if (!lm_read_whole_file(m->rom.path, &rom) || !lm_read_whole_file(s.rom_patch_path, &patch))
    return patch_failed(m, "Could not read the source ROM or patch file.");
  uint8_t* out = nullptr;
  size_t out_size = 0;
  if (!rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out, &out_size))
    return patch_failed(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
  std::vector<uint8_t> result(out, out + out_size);
  free(out);

  std::string patch_sha1 = sha1_hex_of(patch);
  std::string result_sha1 = sha1_hex_of(result);
  if (!lm_empty(d.patch_expected_sha1) &&
      (strlen(d.patch_expected_sha1) != 40 || strncasecmp(d.patch_expected_sha1, result_sha1.c_str(), 40) != 0))
    return patch_failed(m, "This executable was built for a different patch release.");
  snprintf(s.patched_rom_crc32, sizeof s.patched_rom_crc32, "%08x",
           (unsigned)lumbra_crc32_compute(result.data(), result.size()));

  std::string cache = d.patch_cache_dir;
  if (cache.back() != '/' && cache.back() != '\\') cache += '/';
  cache += std::string(m->rom.sha1) + "-" + patch_sha1 + lm_path_extension(m->rom.path);
  if (cache.size() >= 512) return patch_failed(m, "The patched-ROM cache path is too long.");
  platform_mkdirs(d.patch_cache_dir);
  PlatformAtomicFile file;
  if (!platform_atomic_open(&file, cache.c_str())) return patch_failed(m, "Could not write the patched-ROM cache.");
  if (!result.empty() && fwrite(result.data(), 1, result.size(), file.file) != result.size()) {
    platform_atomic_abort(&file);
    return patch_failed(m, "Could not write the patched-ROM cache.");
  }
  if (!platform_atomic_commit(&file)) return patch_failed(m, "Could not publish the patched-ROM cache.");

  lm_copy(m->patch.effective_rom, cache.c_str());
  lm_copy(m->patch.patched_sha1, result_sha1.c_str());
  lm_copy(s.patched_rom_sha1, result_sha1.c_str());
  lm_copy(s.patched_rom_source, m->rom.path);
  lm_copy(m->patch.message, "Patch prepared and checksum-verified.");
  return true;
}

// Game password.

void launcher_model_password_commit(LauncherModel* m, const char* text) {
  if (!m) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  if (lm_empty(d.password_save_path)) {
    if (lm_empty(d.password_text_path)) return;
    std::string line = std::string(text ? text : "") + "\n";
    if (!platform_write_file_atomic(d.password_text_path, line.data(), line.size()))
      fprintf(stderr, "[launcher] could not write %s\n", d.password_text_path);
    launcher_model_password_reload(m);
    return;
  }

  uint8_t record[kPasswordRecordSize] = {'Z', 'E', 'K', 'P', 'A', 'S', 'S', 0, 1};
  uint8_t* digits = record + 9;
  int count = 0;
  for (const char* p = text ? text : ""; *p; p++) {
    if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
    if (*p < '1' || *p > '8' || count == 12) return;
    digits[count++] = (uint8_t)(*p - '0');
  }
  if (count != 12) return;
  record[21] = lm_password_check_byte(digits);

  long offset = d.password_record_offset > 0 ? d.password_record_offset : 0;
  long size = d.password_file_size > 0 ? d.password_file_size : 2048;
  if (size < offset + (long)kPasswordRecordSize) size = offset + (long)kPasswordRecordSize;
  // The record may share its file with the game's save: the rest of the
  // file is kept, and the file is replaced whole, so a stop halfway keeps
  // the save as it was. Only a regular file is read and replaced.
  size_t length = 0;
  u8* held = ReadWholeFile(d.password_save_path, &length);
  if (!held && errno != ENOENT) {
    fprintf(stderr, "[launcher] could not open %s: %s\n", d.password_save_path, strerror(errno));
    return;
  }
  std::string bytes(held ? (const char*)held : "", held ? length : 0);
  free(held);
  if (bytes.size() < (size_t)size) bytes.resize((size_t)size, '\0');
  memcpy(&bytes[(size_t)offset], record, sizeof record);
  if (!WriteWholeFileReplacing(d.password_save_path, bytes.data(), bytes.size()))
    fprintf(stderr, "[launcher] could not write the password to %s\n", d.password_save_path);
  launcher_model_password_reload(m);
}

// Zapper.

namespace {

void store_zapper(LauncherModel* m) {
  if (m->info.desc.binds_in_model) {
    m->settings.zapper_mouse = m->info.zapper_mouse ? 1 : -1;
    m->settings.zapper_crosshair = m->info.zapper_crosshair ? 1 : -1;
  } else {
    launcher_binds_set_zapper(m->info.zapper_mouse ? 1 : 0, m->info.zapper_crosshair ? 1 : 0);
  }
}

}  // namespace

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
  if (!m || !m->info.desc.zapper_offered) return;
  m->info.zapper_mouse = !m->info.zapper_mouse;
  store_zapper(m);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
  if (!m || !m->info.desc.zapper_offered) return;
  m->info.zapper_crosshair = !m->info.zapper_crosshair;
  store_zapper(m);
}
