// Colour emoji rendered per second at 32 pixels through the system renderer
// (a mix of faces, tones, joiner chains, keycaps and flags, and each kind on
// its own), and the sequence scanner over a chat line.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "launcher/platform/emoji/emoji_render.h"
#include "launcher/platform/emoji/emoji_scan.h"

namespace {

// The list is built once, on the first call, and is shared by reference after that. Its order is
// part of the interface: BM_EmojiRenderKind and the chat line pick entries by index, so a new text
// belongs at the end.
const std::vector<std::string>& mix() {
  static const std::vector<std::string> texts = {
      "\xF0\x9F\x98\x80",                                                                  // grinning face
      "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                                                  // thumbs up, tone
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",          // family
      "1\xEF\xB8\x8F\xE2\x83\xA3",                                                         // keycap
      "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",                                                  // flag pair
      "\xE2\x9D\xA4\xEF\xB8\x8F",                                                          // heart
      "\xF0\x9F\x8E\xAE",                                                                  // game controller
      "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE"
      "\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF",                                                  // tag flag
  };
  return texts;
}

void render_texts(benchmark::State& state, const std::vector<std::string>& texts) {
  // The check runs before the loop, so a machine without the font reports a skip and times
  // nothing.
  if (!recomp_emoji_backend_available()) {
    state.SkipWithError("no colour-emoji font");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    // Round robin over the texts: with eight of them, iteration 8 is back at entry 0. A list of
    // one gives the same text each time.
    const std::string& t = texts[i++ % texts.size()];
    RecompEmojiBitmap b{};
    if (!recomp_emoji_render(t.data(), t.size(), static_cast<int>(state.range(0)), &b)) {
      state.SkipWithError("render failed");
      // SkipWithError does not leave a range-for loop by itself, so the return is needed.
      return;
    }
    benchmark::DoNotOptimize(b.pixels);
    // Freeing inside the loop keeps bitmaps from piling up, and puts the release in the measured
    // time.
    recomp_emoji_free(&b);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EmojiRenderMix(benchmark::State& state) { render_texts(state, mix()); }
BENCHMARK(BM_EmojiRenderMix)->Arg(32)->Arg(16)->Arg(64);

void BM_EmojiRenderKind(benchmark::State& state) {
  // The one-element vector is a temporary that lives until render_texts returns, so the reference
  // to it stays valid.
  render_texts(state, {mix()[static_cast<size_t>(state.range(1))]});
}
// ArgsProduct gives four runs, all with range(0) at 32 and range(1) at 0, 2, 3 or 4: face, joiner
// chain, keycap and flag pair.
BENCHMARK(BM_EmojiRenderKind)->ArgNames({"px", "kind"})->ArgsProduct({{32}, {0, 2, 3, 4}});

void BM_EmojiScanChatLine(benchmark::State& state) {
  std::string line = "gg everyone " + mix()[0] + " rematch? " + mix()[2] + " from " + mix()[4] + " #1 " + mix()[3];
  for (auto _ : state) {
    size_t pos = 0, off = 0, len = 0, found = 0;
    while (recomp_emoji_scan(line.data(), line.size(), pos, &off, &len)) {
      // The next search starts just past the match, so each one must end beyond pos or the loop
      // would not advance.
      pos = off + len;
      ++found;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_EmojiScanChatLine);

}  // namespace

BENCHMARK_MAIN();
