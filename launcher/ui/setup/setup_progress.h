// Pieces the first-run setup wizard draws: the modal that stands in for it
// while a worker job runs (toolchain install, generate, rebuild, BIOS
// preparation), the list of disc slots of a game on several discs, and a
// text link.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// The page of the disc-dumping tool the disc help texts name and link.
inline constexpr const char* kRedumperUrl = "https://github.com/superg/redumper";

// One frame of the modal "Setup progress".
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* theme);
// The disc slots with their paths, Browse buttons and "Find other discs".
void draw_setup_disc_frame(LauncherModel* m, const LauncherTheme* theme);
// A text link that opens the address; hovering shows the address.
void setup_url_link(const char* label, const char* address);

// --- Decisions -------------------------------------------------------------

// The modal's heading: the job's title, else the prepare label, else "Setup".
const char* setup_progress_heading(const LauncherModel* m);
// A status line that warns: it begins with "WARNING" or holds "Do not close"
// or "DO NOT".
bool setup_status_is_warning(const char* status);
// The status as shown in two lines of `width` in the current font: whole,
// or its longest prefix (never inside a UTF-8 sequence) that fits with a
// following "\u2026". Empty status: "Working\u2026". out holds 260 bytes.
void setup_progress_status(const char* status, float width, char out[260]);
// The bar's fill: the job's fraction, or the spinner while it reports none.
float setup_progress_fraction(const LauncherModel* m);

// "Located %d more disc image(s)." or the text that none was found, after
// looking for the sibling discs; written into the setup status line.
void setup_find_other_discs(LauncherModel* m);
