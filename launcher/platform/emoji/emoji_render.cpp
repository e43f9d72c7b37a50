// Picks the renderer for one emoji sequence: the flag sheet for country flags
// it holds, the system's colour-emoji font for everything else.
#include "launcher/platform/emoji/emoji_render.h"

namespace {

bool g_probed;
bool g_backend;

void probe() {
  if (g_probed) return;
  g_probed = true;
  RecompEmojiBitmap trial{};
  static const char kGrinning[] = "\xF0\x9F\x98\x80";
  g_backend = recomp_emoji_render_freetype(kGrinning, sizeof kGrinning - 1, 16, &trial) == 1;
  recomp_emoji_free(&trial);
}

}  // namespace

int recomp_emoji_render(const char* text, size_t length, int height, RecompEmojiBitmap* out) {
  if (!out || height <= 0 || length == 0 || !text) return 0;
  *out = {};
  char first, second;
  if (recomp_emoji_flags_code(text, length, &first, &second) && recomp_emoji_flags_has(first, second))
    return recomp_emoji_flags_render(first, second, height, out);
  probe();
  if (!g_backend) return 0;
  return recomp_emoji_render_freetype(text, length, height, out);
}

bool recomp_emoji_backend_available() {
  probe();
  return g_backend;
}

const char* recomp_emoji_backend_name() { return recomp_emoji_backend_available() ? "freetype" : "none"; }
