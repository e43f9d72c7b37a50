/*
 * Runs first-run setup as a modal that leads from a toolchain page to a media page and gives way
 * to the progress modal while a job runs. draw_setup_wizard_modal is the entry for a frame: it
 * polls the job, then shows the progress, the file browser or one page. The page is not stored but
 * derived from the model's setup flags, so buttons change flags or start jobs and the next frame
 * follows. A page returns true when its button started a job, having closed the wizard's popup.
 * The rules for steps, verdicts and labels sit in functions that do not draw.
 */
#include "launcher/ui/setup/setup_wizard.h"

#include <imgui.h>

#include <cfloat>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/jobs/launcher_model_job.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/file_browser.h"
#include "launcher/ui/panels/game_panel.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/pickers.h"
#include "launcher/ui/setup/setup_progress.h"

namespace {

// Where the toolchain pack is published: the build's one repository setting,
// which the code-generation host downloads from too.
#ifndef LAUNCHER_TOOLCHAIN_REPOSITORY
#define LAUNCHER_TOOLCHAIN_REPOSITORY "Marrowgate/tarsel-toolchains"
#define LAUNCHER_TOOLCHAIN_PAGE "https://github.com/" LAUNCHER_TOOLCHAIN_REPOSITORY
#endif
constexpr const char* kToolchainRepository = LAUNCHER_TOOLCHAIN_REPOSITORY;
constexpr const char* kToolchainRepoUrl = LAUNCHER_TOOLCHAIN_PAGE;
// The address is joined from adjacent string literals at compile time, which is why the page is a
// macro: a constexpr pointer could not be joined this way.
constexpr const char* kToolchainReleasesUrl = LAUNCHER_TOOLCHAIN_PAGE "/releases";

// Serves as both the window title and the popup id, so opening, testing and beginning the popup
// must use this same string.
constexpr const char* kWizard = "First-run setup";

const char* game_name(const LauncherModel* m) {
  const char* t = m->info.desc.title;
  return t && t[0] ? t : "this game";
}

const char* media(const LauncherModel* m) {
  const char* label = m->info.desc.media_label;
  return label && label[0] ? label : "ROM";
}

bool has_text(const char* s) { return s && s[0]; }

SetupConsole console(const LauncherModel* m) { return setup_console_class(m->info.desc.system_label); }

bool prepare_offered(const LauncherModel* m) { return m->info.desc.prepare_disc || m->info.desc.prepare_generate; }

// The profile may be null, which counts as not disc-based.
bool disc_based(const LauncherModel* m) { return m->profile && m->profile->disc_based; }

bool rom_chosen(const LauncherModel* m) { return m->rom.set && m->rom.path[0]; }

// Looks for the word at each position of the text, ignoring case: "GBA" is found in "Nintendo gba"
// at offset 9. The comparison stops at the terminator, so a short remainder is not overrun. The
// text must not be null; setup_console_class tests that before calling.
bool contains_ci(const char* text, const char* word) {
  const size_t n = strlen(word);
  for (const char* p = text; *p; p++)
    if (strncasecmp(p, word, n) == 0) return true;
  return false;
}

// --- Drawing helpers ---------------------------------------------------------

void heading(const LauncherTheme& th, const char* text) { ImGui::TextColored(ui_vec4(th.accent), "%s", text); }

// The text is passed as an argument to "%s", so a percent sign in a path or an error message is
// printed and not read as a format.
void line_in(const LauncherColor& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(colour));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void help(const LauncherTheme& th, const char* text) { line_in(th.text_dim, text); }

void spacer(float h) { ImGui::Dummy(ImVec2(0, h)); }

// "OK" or "Needed", then the path cut from the left (or the text for none).
void tag_and_path(const LauncherTheme& th, bool ok, const char* path, float width, const char* none) {
  ImGui::TextColored(ui_vec4(ok ? th.ok : th.warn), "%s", launcher_i18n_text(ok ? "OK" : "Needed"));
  ImGui::SameLine();
  if (has_text(path)) {
    char cut[512];
    ImGui::TextColored(ui_vec4(th.text), "%s", elide_left(path, width, cut, sizeof cut));
  } else {
    ImGui::TextColored(ui_vec4(th.text_dim), "%s", launcher_i18n_text(none));
  }
}

// A button that may be disabled, with its tooltip while disabled; true when pressed.
bool button(const char* label, ImVec2 size, bool enabled, const char* disabled_tip) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  // The test must follow the button directly, as it asks about the last item, and needs the flag
  // because a disabled item otherwise does not report hovering.
  if (!enabled && has_text(disabled_tip) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", disabled_tip);
  return pressed && enabled;
}

void status_lines(const LauncherModel* m, const LauncherTheme& th) {
  // The status is left out when the error line already contains it, so the same message does not
  // appear twice.
  if (setup_status_shown(m)) line_in(th.ok, m->status);
  if (m->error[0]) line_in(th.warn, m->error);
}

// After a button started a job: the wizard gives way to the progress modal.
bool job_took_over(LauncherModel* m) {
  // Call this inside the wizard's popup, since CloseCurrentPopup acts on the popup being drawn. If
  // the start call left no job running, the wizard stays open and status_lines can show the error
  // in the model.
  if (!m->job.running) return false;
  ImGui::CloseCurrentPopup();
  return true;
}

// --- Toolchain page ------------------------------------------------------------

bool draw_toolchain_page(LauncherModel* m, const LauncherTheme& th) {
  const bool update = setup_update_offered(m);
  char text[512];
  heading(th, launcher_i18n_text(update ? "Toolchain update" : "Build tools"));
  snprintf(text, sizeof text,
           launcher_i18n_text(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your "
                                       "current install for this session, or install from an offline zip."
                                     : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                                       "(cmake-clang-v1), or provide a matching zip for offline setup."),
           game_name(m));
  ImGui::TextWrapped("%s", text);
  spacer(8);
  heading(th, launcher_i18n_text("1. Portable toolchain"));
  help(th, launcher_i18n_text("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse "
                              "across titles (no per-game version pin). Uncheck to browse a local zip instead (for "
                              "offline machines, grab a release asset from the repo below)."));
  // A reference and not a copy, so changes made further down, such as a newly chosen zip, are seen
  // through it.
  const LauncherSetupState& s = m->setup;
  if (update || s.installed_version[0] || s.latest_version[0]) {
    snprintf(text, sizeof text, launcher_i18n_text("Installed: %s   Latest: %s"),
             s.installed_version[0] ? s.installed_version : "\u2014", s.latest_version[0] ? s.latest_version : "\u2014");
    ImGui::TextColored(ui_vec4(update ? th.warn : th.ok), "%s", text);
  }
  ImGui::TextUnformatted(launcher_i18n_text("Source / manual download:"));
  ImGui::SameLine();
  setup_url_link(kToolchainRepository, kToolchainRepoUrl);

  // Where the host cannot download, the switch stays off and says why.
  const char* no_download = launcher_model_toolchain_download_note(m);
  // Only this local value is forced off when the host cannot download. The stored auto_download
  // keeps the user's choice, because it is written only when the checkbox is clicked.
  bool automatic = m->setup.auto_download && !no_download;
  ImGui::BeginDisabled(no_download != nullptr);
  // The part after "##" is not displayed but belongs to the ImGui id.
  if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc", &automatic)) {
    m->setup.auto_download = automatic;
    // An error shown so far may stem from the zip route, so choosing the download clears it.
    if (automatic) m->error[0] = 0;
  }
  ImGui::EndDisabled();
  if (no_download) line_in(th.warn, launcher_i18n_text(no_download));
  if (!automatic) {
    ImGui::TextUnformatted(launcher_i18n_text("Toolchain zip"));
    snprintf(text, sizeof text, launcher_i18n_text("Select a cmake-clang-v1-*.zip from %s releases."),
             kToolchainRepository);
    help(th, text);
    setup_url_link(launcher_i18n_text("Open tarsel-toolchains releases"), kToolchainReleasesUrl);
    // A toolchain in place with no update on offer and no zip chosen needs nothing. Choosing a zip
    // anyway brings the path line back, so that the user sees what was picked.
    if (setup_zip_needed(m)) {
      tag_and_path(th, s.toolchain_zip[0] != 0, s.toolchain_zip, 320.f, "(none selected)");
    } else {
      ImGui::TextColored(ui_vec4(th.ok), "%s", launcher_i18n_text("Not needed"));
      ImGui::SameLine();
      ImGui::TextColored(ui_vec4(th.text_dim), "%s", launcher_i18n_text("(the build tools are already in place)"));
    }
    if (ImGui::Button("Browse zip\u2026##tc", ImVec2(128, 32))) {
      PickRequest r;
      r.kind = kPickOpenFile;
      r.title = "Select cmake-clang-v1 toolchain zip";
      r.patterns = {"*.zip"};
      r.description = "Toolchain zip archives";
      r.start_path = s.toolchain_zip;
      r.in_setup = true;
      // The callback holds the raw model pointer, which must stay valid until the pick is
      // answered; setup_zip_chosen ignores a null path.
      r.done = [m](const char* path) { setup_zip_chosen(m, path); };
      ui_pick(m, std::move(r));
    }
  }
  spacer(6);
  status_lines(m, th);
  spacer(6);

  if (button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34), launcher_model_can_advance_toolchain(m),
             launcher_i18n_text(no_download ? "Select a toolchain zip"
                                            : "Enable automatic download or select a toolchain zip"))) {
    launcher_model_start_ensure_toolchain(m);
    // Leave at once when the job is running, because the wizard's popup has just been closed and
    // the caller must draw the progress modal instead.
    if (job_took_over(m)) return true;
  }
  if (update) {
    ImGui::SameLine();
    if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Keep the installed toolchain for this session."));
  }
  ImGui::SameLine();
  // Only records the wish to quit; the rest of the frame is still drawn and the popup stays open.
  if (ImGui::Button(launcher_i18n_text("Quit"), ImVec2(100, 34))) m->action = kLauncherActionQuit;
  return false;
}

// --- Media page ------------------------------------------------------------------

void draw_bios_block(LauncherModel* m, const LauncherTheme& th) {
  const SetupConsole c = console(m);
  heading(th, launcher_i18n_text(c == kSetupGba           ? "1. GBA BIOS (required)"
                                 : c == kSetupPlayStation ? "1. PlayStation BIOS (optional)"
                                                          : "1. BIOS"));
  help(th, launcher_i18n_text(c == kSetupGba ? "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\u2026 \u2014 "
                                               "dumped from a Game Boy Advance). Setup packages do not ship a "
                                               "redistributable GBA BIOS."
                              : c == kSetupPlayStation
                                  ? "Optional \u2014 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."
                                  : "Browse for a BIOS image required by this console."));
  const char* chosen = m->settings.bios_path;
  // The tag and the path are independent: the tag follows the BIOS check, while the path shows
  // what was chosen. A chosen file that fails the check therefore reads "Needed" beside its path,
  // and a PlayStation game with no path names OpenBIOS.
  tag_and_path(th, m->bios.usable, chosen, 300.f, c == kSetupPlayStation ? "OpenBIOS" : "(none selected)");
  if (ImGui::Button(launcher_i18n_text("Browse BIOS##setup"))) {
    request_bios_picker(m,
                        c == kSetupGba           ? "Select GBA BIOS (gba_bios.bin)"
                        : c == kSetupPlayStation ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                                 : "Select BIOS file",
                        true);
  }
  if (c == kSetupPlayStation) {
    ImGui::SameLine();
    // With no BIOS path chosen OpenBIOS is already in use, so there is nothing to switch; the
    // tooltip below gives the matching text for either state.
    ImGui::BeginDisabled(!chosen[0]);
    if (ImGui::Button(launcher_i18n_text("Use OpenBIOS##setup"))) launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", launcher_i18n_text(chosen[0] ? "Switch to bundled OpenBIOS (no rebuild)."
                                                           : "OpenBIOS is already selected."));
  }
  // A warning and an error share the warning colour; other messages are dimmed.
  if (m->bios.message[0]) line_in(m->bios.warning || m->bios.error ? th.warn : th.text_dim, m->bios.message);
  spacer(10);
}

void draw_media_block(LauncherModel* m, const LauncherTheme& th) {
  const SetupConsole c = console(m);
  const int step = setup_media_step(m);
  char text[160];
  // A game on two or more discs gets the slot list instead of the single image row, and the early
  // return skips the verdict, the Browse button and the track image hint below.
  if (launcher_model_disc_count(m) >= 2) {
    snprintf(text, sizeof text, launcher_i18n_text("%d. Disc images (%d)"), step, launcher_model_disc_count(m));
    heading(th, text);
    draw_setup_disc_frame(m, &th);
    spacer(10);
    return;
  }
  snprintf(text, sizeof text, launcher_i18n_text("%d. %s image"), step, media(m));
  heading(th, text);
  if (c == kSetupPlayStation) {
    char note[700];
    snprintf(note, sizeof note, "%s (%s)%s",
             launcher_i18n_text("NOTE: dunmere games require a .cue + .bin dump of the disc, a .chd compressed dump, "
                                "or an official re-release image (.car, e.g. from the Steam Special Edition). Note the "
                                "number of tracks required by this project; multitrack discs are often "
                                "Redump-formatted dumps. You can generate your own from the original disc with "
                                "redumper"),
             kRedumperUrl, launcher_i18n_text(". You cannot convert a single-track .bin or .iso to multitrack."));
    help(th, note);
    setup_url_link(launcher_i18n_text("Open redumper"), kRedumperUrl);
  } else {
    help(th, launcher_i18n_text(c == kSetupSnes  ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                : c == kSetupGba ? "Select your verified Game Boy Advance ROM (.gba)."
                                                 : "Select your game ROM file."));
  }
  const SetupMediaVerdict verdict = setup_media_verdict(m);
  // An image accepted with a warning has ok set but is still drawn in the warning colour, so
  // colour and tag agree.
  const bool fine = verdict.ok && !verdict.warning[0];
  ImGui::TextColored(ui_vec4(fine ? th.ok : th.warn), "%s", launcher_i18n_text(verdict.tag));
  ImGui::SameLine();
  if (m->rom.set) {
    char cut[512];
    ImGui::TextColored(ui_vec4(th.text), "%s", elide_left(m->rom.path, 360.f, cut, sizeof cut));
  } else {
    ImGui::TextColored(ui_vec4(th.text_dim), "%s", launcher_i18n_text("(none selected)"));
  }
  // At most one of these two lines appears: setup_media_verdict returns as soon as it has filled
  // why, before it looks at the ROM's warning.
  if (verdict.why[0]) line_in(th.warn, verdict.why);
  if (verdict.warning[0]) line_in(th.warn, verdict.warning);
  snprintf(text, sizeof text, "Browse %s##setup", media(m));
  if (ImGui::Button(text)) {
    char title[96];
    snprintf(title, sizeof title, c == kSetupPlayStation ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s", media(m));
    const GamePanelPatterns p = game_panel_patterns(m);
    request_rom_picker(m, title, p.list, p.count, p.description, true);
  }
  // Only disc-based games have a disc verdict to show, and the block takes the full width that is
  // left.
  if (disc_based(m)) draw_verdict_block(m, &th, ImGui::GetContentRegionAvail().x);
  if (c == kSetupPlayStation && m->rom.set) {
    // The dot is searched from the last slash on, so a dot in a folder name does not count:
    // "/games/v1.2/disc" has no extension, while "/games/v1.2/disc.BIN" gives ".BIN". The
    // comparison ignores case, so the hint appears for that file.
    const char* name = strrchr(m->rom.path, '/');
    const char* dot = strrchr(name ? name : m->rom.path, '.');
    if (dot && (strcasecmp(dot, ".bin") == 0 || strcasecmp(dot, ".img") == 0)) {
      snprintf(text, sizeof text,
               launcher_i18n_text("You picked a track image (%s). Prefer the matching .cue in the same folder so "
                                  "multitrack discs are handled correctly."),
               dot);
      line_in(th.warn, text);
    }
  }
  spacer(10);
}

// True when the prepare button started a job that took over.
bool draw_prepare_block(LauncherModel* m, const LauncherTheme& th) {
  char text[192];
  setup_prepare_heading(m, text, sizeof text);
  heading(th, text);
  help(th, launcher_i18n_text(setup_prepare_help(m)));
  const char* label = setup_prepare_label(m);
  // There are two ways to the same job: a game that prepares from its chosen ROM passes that path
  // straight on, another one first asks for a file of its own. The first way needs a usable ROM,
  // so its button can be disabled; the second is open from the start.
  if (m->info.desc.prepare_uses_rom) {
    const SetupMediaVerdict verdict = setup_media_verdict(m);
    if (verdict.why[0]) {
      // This text becomes the tooltip of the disabled button. The reason found by the verdict wins
      // over the general request to select an image.
      snprintf(text, sizeof text, "%s", verdict.why);
    } else {
      snprintf(text, sizeof text, launcher_i18n_text("Select a verified %s first"), media(m));
    }
    if (button(label, ImVec2(240, 32), setup_prepare_enabled(m), text)) {
      launcher_model_start_prepare_disc(m, m->rom.path);
      return job_took_over(m);
    }
  } else if (ImGui::Button(label, ImVec2(240, 32))) {
    PickRequest r;
    r.kind = kPickOpenFile;
    if (console(m) == kSetupPlayStation) {
      r.title = "Select disc (.cue/.bin/.car)";
      r.patterns = {"*.cue", "*.bin", "*.car"};
      r.description = "PlayStation disc (.cue/.bin/.car)";
    } else {
      r.title = "Select raw disc dump to convert";
      r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
      r.description = "Disc dump";
    }
    r.in_setup = true;
    // The job starts from the callback once a path arrives; a null path starts nothing.
    r.done = [m](const char* path) { setup_disc_chosen(m, path); };
    ui_pick(m, std::move(r));
    // If the pick was answered inside ui_pick, the job may already be running, so this is checked
    // at once. If the answer comes later, draw_setup_wizard_modal notices the running job in a
    // following frame.
    return job_took_over(m);
  }
  spacer(10);
  return false;
}

bool draw_media_page(LauncherModel* m, const LauncherTheme& th) {
  const bool confirm = launcher_model_setup_media_confirm_only(m);
  const bool regen = launcher_model_setup_needs_bios_regen(m);
  const bool prepare = prepare_offered(m);
  char title[192], text[700];
  setup_media_intro(m, title, sizeof title, text, sizeof text);
  heading(th, title);
  ImGui::TextWrapped("%s", text);
  spacer(8);
  if (setup_has_bios_step(m)) draw_bios_block(m, th);
  draw_media_block(m, th);
  // A build that only needs its media confirmed is already generated, so the prepare step is left
  // out. The status lines below are skipped when a job took over, because the popup is closing.
  if (!confirm && prepare && draw_prepare_block(m, th)) return true;

  status_lines(m, th);
  spacer(6);
  bool row = false;
  // Which buttons the row holds depends on the game and its state. The first one drawn starts the
  // line and later ones join it, whichever they are.
  auto same_row = [&row] {
    if (row) ImGui::SameLine();
    row = true;
  };
  if (m->info.desc.toolchain_step) {
    same_row();
    if (ImGui::Button(launcher_i18n_text("Back"), ImVec2(100, 34))) setup_back_to_toolchain(m);
  }
  // The rebuild button is needed only where the prepare block was not drawn, as that block already
  // offers the generate step. A changed BIOS in a confirm-only setup gets the button here; the
  // same BIOS in a first setup with a prepare step does not. setup_finish_button repeats this
  // condition to hide itself, so change both together.
  if (regen && !(prepare && !confirm)) {
    same_row();
    // A null blocker means that the rebuild can start. Otherwise its text is both the reason for
    // disabling the button and the tooltip.
    const char* why = launcher_model_setup_bios_regen_blocker(m);
    const char* job = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m)
                                                                : "Generate & rebuild";
    if (button(launcher_i18n_text(job), ImVec2(220, 34), why == nullptr, why)) {
      launcher_model_setup_start_bios_regen(m);
      if (job_took_over(m)) return true;
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Use OpenBIOS"), ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", launcher_i18n_text("Play now with the bundled OpenBIOS (no rebuild)."));
  } else {
    // The label, the enabled state and the tooltip come from one decision, so the button cannot be
    // disabled for one reason and explain another.
    const SetupFinishButton finish = setup_finish_button(m);
    if (finish.shown) {
      same_row();
      if (button(finish.label, ImVec2(220, 34), finish.enabled, finish.tooltip)) {
        launcher_model_finish_setup(m);
        ImGui::CloseCurrentPopup();
      }
    } else if (m->info.desc.setup_requires_prepare && launcher_model_can_finish_setup(m) &&
               m->action != kLauncherActionRelaunch) {
      // A game that requires its prepare step has no finish button. The wizard finishes by itself
      // once the model allows it, unless a relaunch is already requested, which must not be
      // overtaken.
      launcher_model_finish_setup(m);
      ImGui::CloseCurrentPopup();
    }
  }
  same_row();
  if (ImGui::Button(launcher_i18n_text("Quit"), ImVec2(100, 34))) m->action = kLauncherActionQuit;
  return false;
}

}  // namespace

// Sorts the free-text system label into the classes the wizard has wording for. The tests run in
// order and the first match wins. "Sony PlayStation" and "psx" give PlayStation, while "Game Boy"
// alone stays generic because the full "GAME BOY ADVANCE" or "GBA" is required. A null label is
// generic too.
SetupConsole setup_console_class(const char* label) {
  if (!label) return kSetupGeneric;
  if (contains_ci(label, "PLAYSTATION") || contains_ci(label, "PSX") || contains_ci(label, "PS1"))
    return kSetupPlayStation;
  if (contains_ci(label, "GAME BOY ADVANCE") || contains_ci(label, "GBA")) return kSetupGba;
  if (contains_ci(label, "SUPER NINTENDO") || contains_ci(label, "SNES")) return kSetupSnes;
  return kSetupGeneric;
}

// The step numbers follow from this one test: with a BIOS step the media is step 2 and the prepare
// block step 3, without one they are 1 and 2. The BIOS heading itself has a fixed "1.".
bool setup_has_bios_step(const LauncherModel* m) { return m->info.desc.bios_used != 0; }
int setup_media_step(const LauncherModel* m) { return setup_has_bios_step(m) ? 2 : 1; }
int setup_prepare_step(const LauncherModel* m) { return setup_has_bios_step(m) ? 3 : 2; }

bool setup_shows_toolchain_page(const LauncherModel* m) {
  // The page stays until toolchain_step_done is set, and clearing that flag brings it back, which
  // is how the Back button works.
  return m->info.desc.toolchain_step && !m->setup.toolchain_step_done;
}

bool setup_zip_needed(const LauncherModel* m) {
  // This decides only whether the zip line shows a path or "Not needed"; whether the page can be
  // left is asked of the model separately.
  return !m->setup.toolchain_ready || setup_update_offered(m) || m->setup.toolchain_zip[0];
}

bool setup_update_offered(const LauncherModel* m) {
  // An update needs an installed toolchain to replace. Without one the page shows the first
  // installation, even if update_available is set.
  return m->setup.toolchain_ready && m->setup.update_available && !m->setup.update_skipped;
}

// Writes the page's heading and introduction for one of three situations, tested in this order: a
// BIOS that needs a rebuild, a finished build that only needs its media confirmed, and a first
// setup. The order matters when the first two hold together, since the rebuild text must then win.
// Both buffers are filled on each path, and snprintf cuts a text that is too long.
void setup_media_intro(const LauncherModel* m, char* heading_out, size_t heading_size, char* text, size_t text_size) {
  const bool confirm = launcher_model_setup_media_confirm_only(m);
  const bool regen = launcher_model_setup_needs_bios_regen(m);
  const bool bios = setup_has_bios_step(m);
  const SetupConsole c = console(m);
  if (regen) {
    // Where the game has its own way to prepare a BIOS, the heading and the note come from the
    // model; otherwise the general rebuild text is used.
    if (launcher_model_bios_prepare_available(m)) {
      snprintf(heading_out, heading_size, "%s", launcher_model_bios_prepare_title(m));
      snprintf(text, text_size, "%s", launcher_model_bios_prepare_note(m));
    } else {
      snprintf(heading_out, heading_size, "%s", launcher_i18n_text("Rebuild required for this BIOS"));
      snprintf(text, text_size,
               launcher_i18n_text("%s was built against a different BIOS. Keep your selection below and choose "
                                  "Generate & rebuild to compile this one in (you need a disc image for that), or "
                                  "switch back to OpenBIOS to play now."),
               game_name(m));
    }
    return;
  }
  if (confirm) {
    snprintf(heading_out, heading_size, launcher_i18n_text(bios ? "Confirm BIOS and %s" : "Confirm %s"), media(m));
    if (bios && c == kSetupPlayStation)
      snprintf(text, text_size,
               launcher_i18n_text("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and "
                                  "a Redump-style .cue with sibling .bin tracks so %s can launch. Your previous "
                                  "disc/BIOS picks were cleared from settings."),
               game_name(m));
    else if (bios)
      snprintf(text, text_size,
               launcher_i18n_text("This build is already ready. Confirm a BIOS image and a playable %s below \u2014 "
                                  "previous picks were cleared from settings."),
               media(m));
    else
      snprintf(text, text_size,
               launcher_i18n_text("This build is already ready. Confirm a playable %s below \u2014 the previous pick "
                                  "was cleared from settings."),
               media(m));
    return;
  }
  snprintf(heading_out, heading_size, "%s", launcher_i18n_text("Setup required"));
  // The order of the tests picks the text: SNES comes first whether or not a BIOS is used, and the
  // PlayStation and GBA texts are reached only with a BIOS step. The formats take the game's name
  // and then the media label, so a translation must keep both %s in that order.
  const char* format =
      c == kSetupSnes ? "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                        "legally own this dump)."
      : !bios         ? "%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                        "dump)."
      : c == kSetupPlayStation ? "%s needs a %s to launch. You must legally own the dumps."
      : c == kSetupGba ? "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both "
                         "below (you must legally own these dumps)."
                       : "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                         "legally own these dumps).";
  snprintf(text, text_size, launcher_i18n_text(format), game_name(m), media(m));
}

// The number comes from setup_prepare_step, so a PlayStation game with a BIOS step and no title of
// its own gets "3. Generate from disc".
void setup_prepare_heading(const LauncherModel* m, char* out, size_t size) {
  const char* title = m->info.desc.prepare_step_title;
  if (has_text(title))
    snprintf(out, size, "%d. %s", setup_prepare_step(m), title);
  else
    snprintf(out, size, "%d. %s", setup_prepare_step(m),
             console(m) == kSetupPlayStation ? "Generate from disc" : "Convert raw dump (optional)");
}

const char* setup_prepare_help(const LauncherModel* m) {
  if (has_text(m->info.desc.prepare_help)) return m->info.desc.prepare_help;
  if (console(m) == kSetupPlayStation)
    return "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local SDK, "
           "then verifies digests against the game identity. Always point Generate at the .cue when one exists.";
  return "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is written "
         "next to the game.";
}

const char* setup_prepare_label(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  // The game's own label wins. The rebuild wording needs both the rebuild_after_prepare setting
  // and something in rebuild_game; with only one of them the label falls back to the console's.
  if (has_text(d.prepare_label)) return d.prepare_label;
  if (d.rebuild_after_prepare && d.rebuild_game) return "Generate & rebuild\u2026";
  return console(m) == kSetupPlayStation ? "Prepare disc\u2026" : "Convert raw dump\u2026";
}

bool setup_prepare_enabled(const LauncherModel* m) {
  // The verdict gives no reason text when no ROM is chosen, so that case has to be tested first. A
  // disc whose verdict is not ok has no reason text either, so preparing from it stays possible.
  return rom_chosen(m) && strcmp(m->rom.size_text, "--") != 0 && !setup_media_verdict(m).why[0];
}

bool setup_media_ok(const LauncherModel* m) { return setup_media_verdict(m).ok; }

// Judges the chosen image for the tag, the button states and the messages. The checks go from
// general to specific and the first failure returns: nothing chosen, unreadable, the disc verdict,
// then the cartridge size. The zeroed start value means that ok is false and both texts are empty
// until a step sets them.
SetupMediaVerdict setup_media_verdict(const LauncherModel* m) {
  SetupMediaVerdict v{};
  v.tag = "Needed";
  if (!rom_chosen(m)) return v;
  // The size text "--" stands for a file that is empty or cannot be read. It is tested before the
  // disc branch, so it applies to discs and cartridges alike.
  if (strcmp(m->rom.size_text, "--") == 0) {
    snprintf(v.why, sizeof v.why, "%s", launcher_i18n_text("This file is empty or cannot be read: choose the ROM file itself."));
    v.tag = "Unusable";
    return v;
  }
  if (disc_based(m)) {
    // Disc verdicts 0 and 3 are refused with the tag left at "Needed" and no reason text; other
    // values are accepted.
    v.ok = m->disc.info.verdict != 0 && m->disc.info.verdict != 3;
    if (v.ok) v.tag = "OK";
    return v;
  }
  // The smallest cartridge image is 32 KB (one LoROM bank): a smaller file
  // named like a ROM (a note, a download's error page) is none.
  if (console(m) == kSetupSnes && m->rom.size < 0x8000) {
    // 0x8000 is 32768 bytes: a file of 32767 bytes is refused and one of 32768 passes. The text is
    // a format, so a translation must keep the %lld that takes the size.
    snprintf(v.why, sizeof v.why, launcher_i18n_text("This file is %lld bytes, too small for a SNES ROM (at least 32 KB)."),
             m->rom.size);
    v.tag = "Not a ROM";
    return v;
  }
  v.ok = true;
  v.tag = "OK";
  if (m->rom.warning[0]) {
    // Turns the warning into a sentence: "bad header" becomes "Bad header. It may still play, with
    // faults." The cast matters because toupper is undefined for a negative char. The image stays
    // ok, so a warning does not block setup.
    char first[2] = {(char)toupper((unsigned char)m->rom.warning[0]), 0};
    snprintf(v.warning, sizeof v.warning, "%s%s. %s", first, m->rom.warning + 1,
             launcher_i18n_text("It may still play, with faults."));
    v.tag = "Warning";
  }
  return v;
}

bool setup_status_shown(const LauncherModel* m) {
  // With the status "Copy failed" and the error "Copy failed: disk full" only the error is shown.
  // An empty error cannot contain a status, so the status then appears.
  return m->status[0] && !strstr(m->error, m->status);
}

SetupFinishButton setup_finish_button(const LauncherModel* m) {
  SetupFinishButton b{};
  const bool confirm = launcher_model_setup_media_confirm_only(m);
  const bool regen = launcher_model_setup_needs_bios_regen(m);
  // Hidden in two cases: the rebuild button takes its place under the same condition as in
  // draw_media_page, or the game requires its prepare step and the wizard finishes by itself.
  b.shown = !(regen && !(prepare_offered(m) && !confirm)) && !m->info.desc.setup_requires_prepare;
  if (confirm)
    snprintf(b.label, sizeof b.label, setup_has_bios_step(m) ? "Confirm BIOS and %s" : "Confirm %s", media(m));
  else
    snprintf(b.label, sizeof b.label, "%s", "Continue to launcher");
  b.enabled = launcher_model_can_finish_setup(m);
  // An enabled button needs no tooltip; the rest only looks for the reason to show.
  if (b.enabled) return b;
  const char* why = nullptr;
  if (!rom_chosen(m)) {
    snprintf(b.tooltip, sizeof b.tooltip, launcher_i18n_text("Select a %s first"), media(m));
    return b;
  }
  // The first matching reason is shown, so the order sets the priority: a running job comes before
  // BIOS trouble, and a BIOS that needs a rebuild comes before one that failed its check. The
  // track layout matters only for disc games with netplay on.
  if (m->job.running)
    why = "Wait for the current job to finish";
  else if (setup_has_bios_step(m) && m->bios.needs_regen)
    why = launcher_model_bios_prepare_available(m) ? "Prepare this BIOS first, or switch to OpenBIOS"
                                                   : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
  else if (setup_has_bios_step(m) && !m->bios.usable)
    why = "BIOS check required";
  else if (m->info.netplay_on && disc_based(m) && !m->disc.info.tracks_ok)
    why = "Disc mount / track layout not accepted";
  // When none of the known reasons fits, the tooltip stays empty and the disabled button shows
  // none.
  if (why) snprintf(b.tooltip, sizeof b.tooltip, "%s", launcher_i18n_text(why));
  return b;
}

void setup_zip_chosen(LauncherModel* m, const char* path) {
  // A null path keeps the zip chosen earlier. A new choice also clears the error, which may have
  // been about the old one.
  if (!path) return;
  snprintf(m->setup.toolchain_zip, sizeof m->setup.toolchain_zip, "%s", path);
  m->error[0] = 0;
}

void setup_disc_chosen(LauncherModel* m, const char* path) {
  if (path) launcher_model_start_prepare_disc(m, path);
}

void setup_back_to_toolchain(LauncherModel* m) {
  m->setup.toolchain_step_done = false;
  // Without this an update skipped earlier would stay hidden, and the page would not offer it
  // again. The messages are cleared because they belong to the page being left.
  m->setup.update_skipped = false;
  m->status[0] = 0;
  m->error[0] = 0;
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* theme) {
  const LauncherTheme& th = theme ? *theme : g_th;
  // A progress modal left from a job that has ended closes with it.
  if (!m->job.running && ImGui::IsPopupOpen("Setup progress")) draw_setup_progress_modal(m, &th);
  if (!m->info.desc.setup_enabled || !(m->setup.wizard_open || m->job.running)) return;
  // Polled before job.running is read, so that a job the poll finds ended gives the wizard back in
  // this same frame.
  launcher_model_poll_prepare_disc(m);
  if (m->job.running) {
    draw_setup_progress_modal(m, &th);
    return;
  }
  // A job may also run while the wizard is closed; once it has ended there is nothing more to
  // draw.
  if (!m->setup.wizard_open) return;
  if (!ImGui::IsPopupOpen(kWizard)) ImGui::OpenPopup(kWizard);
  // Read once before drawing, so the window's width and its contents agree. A pick opened by a
  // page in this frame replaces that page from the next frame on.
  const bool browsing = g_picker.open && g_picker.in_setup;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(browsing ? 720.f : 640.f, 0));
  // The height follows the contents up to 92 percent of the viewport: on a viewport 1000 units
  // high the window stops growing at 920.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
  if (!ImGui::BeginPopupModal(kWizard, nullptr,
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                  ImGuiWindowFlags_NoSavedSettings))
    return;
  bool took_over = false;
  if (browsing)
    draw_builtin_rom_picker_contents(m, &th, false);
  else if (setup_shows_toolchain_page(m))
    took_over = draw_toolchain_page(m, th);
  else
    took_over = draw_media_page(m, th);
  ImGui::EndPopup();
  // Drawn after EndPopup because popup ids depend on the window they are opened from. Inside the
  // wizard it would be a nested popup, not the one the other calls in this function draw.
  if (took_over) draw_setup_progress_modal(m, &th);
}
