/*
 * Turns a system id or a game description into a complete theme record. The lookup by description
 * passes its theme id to the lookup by name, which picks a console's builder from the leading
 * characters, and that builder hands its constant palette to build. There the palette is joined
 * with the status colours, spacing, radii and font size that the consoles share. Nothing is stored
 * between calls: the palettes are constants, and each call returns a fresh record by value.
 */
#include "launcher/platform/window/launcher_theme.h"

#include "launcher/model/launcher_records.h"

namespace {

// Holds no alpha; opaque adds it when a palette becomes a theme.
struct Rgb {
  float r, g, b;
};

// The colours that differ between console families.
struct Palette {
  // The tables below are filled by position, so this order decides which triple is which colour.
  // Swapping two colours here would swap them in all nine tables without a compile error.
  Rgb bg, bg_raised, panel, panel_raised, control, control_hover, border, accent, accent_pressed, on_accent, link,
      text, text_dim;
  // Set to 1 in kSnes, kGenesis and kNes, and 0 in the other tables.
  int32_t crt_scanlines;
};

// Three triples to a row, in field order: the eighth is the accent and the eleventh the link, here
// the same violet. Channels are fractions of 1, so 0.604 is about 154 on a 0..255 scale.
constexpr Palette kSnes = {{0.039f, 0.051f, 0.086f}, {0.071f, 0.09f, 0.145f},  {0.078f, 0.102f, 0.157f},
                           {0.125f, 0.165f, 0.243f}, {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f},
                           {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.f},    {0.431f, 0.247f, 0.812f},
                           {1.f, 1.f, 1.f},          {0.604f, 0.361f, 1.f},    {0.925f, 0.933f, 0.965f},
                           {0.529f, 0.565f, 0.659f}, 1};
constexpr Palette kPsx = {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f},
                          {0.11f, 0.153f, 0.251f},  {0.086f, 0.114f, 0.18f},  {0.129f, 0.176f, 0.271f},
                          {0.157f, 0.196f, 0.282f}, {0.18f, 0.49f, 1.f},      {0.102f, 0.353f, 0.839f},
                          {1.f, 1.f, 1.f},          {0.18f, 0.49f, 1.f},      {0.91f, 0.925f, 0.961f},
                          {0.494f, 0.541f, 0.639f}, 0};
constexpr Palette kGba = {{0.047f, 0.043f, 0.09f},  {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f},
                          {0.145f, 0.133f, 0.247f}, {0.118f, 0.11f, 0.2f},    {0.161f, 0.149f, 0.271f},
                          {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f}, {0.325f, 0.29f, 0.741f},
                          {1.f, 1.f, 1.f},          {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
                          {0.525f, 0.51f, 0.647f},  0};
// The link is the violet of kSnes, not this table's own pink accent.
constexpr Palette kGbc = {{0.055f, 0.039f, 0.063f}, {0.09f, 0.063f, 0.102f},  {0.102f, 0.071f, 0.114f},
                          {0.157f, 0.106f, 0.176f}, {0.129f, 0.09f, 0.145f},  {0.18f, 0.125f, 0.204f},
                          {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f}, {0.643f, 0.157f, 0.451f},
                          {1.f, 1.f, 1.f},          {0.604f, 0.361f, 1.f},    {0.937f, 0.918f, 0.945f},
                          {0.596f, 0.541f, 0.62f},  0};
// The accent is a fairly light green, so text on it takes the dark background colour instead of
// white. The link is again the kSnes violet.
constexpr Palette kGb = {{0.043f, 0.055f, 0.031f}, {0.071f, 0.09f, 0.051f},  {0.082f, 0.102f, 0.059f},
                         {0.122f, 0.153f, 0.086f}, {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f},
                         {0.18f, 0.22f, 0.125f},   {0.545f, 0.675f, 0.059f}, {0.376f, 0.51f, 0.098f},
                         {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.f},    {0.914f, 0.929f, 0.878f},
                         {0.545f, 0.573f, 0.475f}, 0};
constexpr Palette kGenesis = {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f},
                              {0.106f, 0.153f, 0.235f}, {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f},
                              {0.149f, 0.204f, 0.298f}, {0.09f, 0.635f, 0.902f},  {0.055f, 0.451f, 0.702f},
                              {1.f, 1.f, 1.f},          {0.09f, 0.635f, 0.902f},  {0.914f, 0.929f, 0.961f},
                              {0.498f, 0.545f, 0.643f}, 1};
// As in kGb, dark text goes on a bright accent; the link has a blue of its own.
constexpr Palette kNds = {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f},
                          {0.114f, 0.133f, 0.157f}, {0.094f, 0.11f, 0.129f},  {0.133f, 0.165f, 0.192f},
                          {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f}, {0.047f, 0.553f, 0.667f},
                          {0.02f, 0.043f, 0.055f},  {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
                          {0.557f, 0.596f, 0.639f}, 0};
// The accent is red and the link blue, so links stand apart from accented controls.
constexpr Palette kN64 = {{0.075f, 0.078f, 0.086f}, {0.106f, 0.11f, 0.122f},  {0.098f, 0.102f, 0.114f},
                          {0.145f, 0.153f, 0.169f}, {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f},
                          {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f}, {0.686f, 0.145f, 0.114f},
                          {1.f, 1.f, 1.f},          {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
                          {0.541f, 0.557f, 0.596f}, 0};
constexpr Palette kNes = {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f},
                          {0.149f, 0.161f, 0.18f},  {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f},
                          {0.2f, 0.216f, 0.239f},   {0.898f, 0.196f, 0.153f}, {0.659f, 0.118f, 0.09f},
                          {1.f, 1.f, 1.f},          {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
                          {0.541f, 0.557f, 0.588f}, 1};

LauncherColor opaque(Rgb c) { return {c.r, c.g, c.b, 1.f}; }

// Copies the palette field by field, so a colour added to Palette reaches the theme only through a
// line here. The theme starts zeroed, and a colour left out would be transparent black.
LauncherTheme build(const Palette& p) {
  LauncherTheme t{};
  t.bg = opaque(p.bg);
  t.bg_raised = opaque(p.bg_raised);
  t.panel = opaque(p.panel);
  t.panel_raised = opaque(p.panel_raised);
  t.control = opaque(p.control);
  t.control_hover = opaque(p.control_hover);
  t.border = opaque(p.border);
  t.accent = opaque(p.accent);
  t.accent_pressed = opaque(p.accent_pressed);
  t.on_accent = opaque(p.on_accent);
  t.link = opaque(p.link);
  t.text = opaque(p.text);
  t.text_dim = opaque(p.text_dim);
  // Status colours, spacing and radii are the same for every console.
  t.ok = {0.275f, 0.89f, 0.608f, 1.f};
  t.warn = {0.961f, 0.698f, 0.235f, 1.f};
  t.focus = {0.22f, 0.882f, 0.902f, 1.f};
  // The one colour below full alpha: with ordinary alpha blending, white under it drops to 0.82.
  t.shadow = {0.f, 0.f, 0.f, 0.18f};
  // The UI scale is not applied to these sizes here, so a theme does not depend on the display.
  t.space_xs = 4;
  t.space_s = 8;
  t.space_m = 16;
  t.space_l = 24;
  t.radius_s = 6;
  t.radius_l = 14;
  t.row_height = 44;
  t.font_size = 18;
  t.outline_width = 2.5f;
  t.crt_scanlines = p.crt_scanlines;
  return t;
}

// Changes only A to Z, whatever the process locale, and returns digits and the terminator as they
// are, which the comparisons in launcher_theme_by_name rely on.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

LauncherTheme launcher_theme_snes() { return build(kSnes); }
LauncherTheme launcher_theme_psx() { return build(kPsx); }
LauncherTheme launcher_theme_gba() { return build(kGba); }
LauncherTheme launcher_theme_gbc() { return build(kGbc); }
LauncherTheme launcher_theme_gb() { return build(kGb); }
LauncherTheme launcher_theme_genesis() { return build(kGenesis); }
LauncherTheme launcher_theme_nds() { return build(kNds); }
LauncherTheme launcher_theme_n64() { return build(kN64); }
LauncherTheme launcher_theme_nes() { return build(kNes); }

LauncherTheme launcher_theme_by_name(const char* id) {
  // Past this return the id has at least one character, which is what makes reading id[1] valid.
  if (!id || !id[0]) return launcher_theme_snes();
  // Reading stops at the terminator: each later character is only looked at
  // when the one before matched, and the terminator matches nothing.
  const char c0 = lower(id[0]);
  const char c1 = lower(id[1]);
  // Two letters decide: "psx", "PS1" and a bare "ps" all end here.
  if (c0 == 'p' && c1 == 's') return launcher_theme_psx();
  if (c0 == 'g') {
    if (c1 == 'e') return launcher_theme_genesis();
    if (c1 == 'b') {
      // For a bare "gb" this is the terminator, neither a nor c, so the plain GB theme results;
      // "gbx" gives the same.
      const char c2 = lower(id[2]);
      if (c2 == 'a') return launcher_theme_gba();
      if (c2 == 'c') return launcher_theme_gbc();
      return launcher_theme_gb();
    }
  }
  // Testing c1 keeps id[2] from being read for the one-letter id "n", where it would lie past the
  // terminator.
  if (c0 == 'n' && c1) {
    const char c2 = id[2];
    if (c1 == 'd' && lower(c2) == 's') return launcher_theme_nds();
    // Digits have no case, so c2 is compared as it stands. "N64" matches; "n6" has the terminator
    // in c2 and falls through to SNES.
    if (c1 == '6' && c2 == '4') return launcher_theme_n64();
    if (c1 == 'e' && lower(c2) == 's') return launcher_theme_nes();
  }
  // "snes" itself arrives here, having no branch of its own, as do ids such as "gg" or "nintendo"
  // that match no pattern above.
  return launcher_theme_snes();
}

LauncherTheme launcher_theme_for_desc(const RecompLauncherCGameDesc* desc) {
  // A null description and one whose theme_id is null or empty both end in the early SNES return.
  return launcher_theme_by_name(desc ? desc->theme_id : nullptr);
}
