// Small scene builder for the renderer tests: a PPU with a bound 256-wide (or
// wider) render target, and helpers to place solid tiles, tilemap entries and
// sprites.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/ppu/ppu.h"
#include "runtime/ppu/ppu_render.h"

struct PpuDeleter {
  void operator()(Ppu* p) const { ppu_free(p); }
};

struct Scene {
  std::unique_ptr<Ppu, PpuDeleter> owner;
  Ppu* ppu;
  std::vector<u32> target;
  int width = 256;

  explicit Scene(int margin = 0, int side = -1) : owner(ppu_init()), ppu(owner.get()) {
    width = 256 + 2 * margin;
    target.assign((size_t)width * 224, 0xDEADBEEF);
    ppu->pixels = target.data();
    ppu->pitch = (u32)width * 4;
    ppu->extra_max = (u16)margin;
    ppu->extra_left = ppu->extra_right = (u16)(side < 0 ? margin : side);
    ppu->inidisp = 0x0F;
    ppu->vram_increment = 1;
  }

  void setOptimized(bool on) { ppu->render_flags = on ? kPpuRenderOptimized : 0; }

  // A solid tile of colour `colour` at character `ch` of a layer with the given bpp
  // and character base (word address).
  void solidTile(u32 base, int bpp, int ch, int colour) {
    for (int row = 0; row < 8; row++) {
      u32 a = base + (u32)ch * (u32)(bpp * 4) + (u32)row;
      for (int plane = 0; plane < bpp; plane += 2) {
        u16 lo = (colour >> plane) & 1 ? 0x00FF : 0, hi = (colour >> (plane + 1)) & 1 ? 0xFF00 : 0;
        ppu->vram[(a + (u32)plane * 4) & 0x7FFF] = lo | hi;
      }
    }
  }

  // A tile whose pixel (x, y) has colour pixel(x, y) (4 bits per pixel).
  template <class F>
  void patternTile4(u32 base, int ch, F pixel) {
    for (int y = 0; y < 8; y++) {
      u16 w01 = 0, w23 = 0;
      for (int x = 0; x < 8; x++) {
        int c = pixel(x, y), b = 7 - x;
        w01 |= (u16)(((c & 1) << b) | (((c >> 1) & 1) << (8 + b)));
        w23 |= (u16)((((c >> 2) & 1) << b) | (((c >> 3) & 1) << (8 + b)));
      }
      ppu->vram[(base + (u32)ch * 16 + (u32)y) & 0x7FFF] = w01;
      ppu->vram[(base + (u32)ch * 16 + (u32)y + 8) & 0x7FFF] = w23;
    }
  }

  // Tilemap entry at tile column/row of a 32x32 map at word address map.
  void mapEntry(u32 map, int col, int row, u16 entry) { ppu->vram[(map + (u32)row * 32 + (u32)col) & 0x7FFF] = entry; }

  void sprite(int index, int x, int y, int tile, int attr, bool large = false) {
    ppu->oam[index * 2] = (u16)((x & 0xFF) | (y << 8));
    ppu->oam[index * 2 + 1] = (u16)(tile | (attr << 8));
    u8& hi = ppu->high_oam[index >> 2];
    int sh = (index & 3) * 2;
    hi = (u8)((hi & ~(3 << sh)) | (((x >> 8) & 1) << sh) | ((large ? 2 : 0) << sh));
  }

  void hideAllSprites() {
    for (int i = 0; i < 128; i++) sprite(i, 0, 0xF0, 0, 0);
  }

  void renderLine(u32 n) {
    ppu_runLine(ppu, 0);
    ppu_runLine(ppu, n);
  }

  // A whole frame, drawn as the frame driver draws it.
  void renderFrame() {
    ppu_drawWatchBegin(ppu);
    for (u32 n = 0; n <= 224; n++) ppu_runLine(ppu, n);
    ppu_drawWatchEnd(ppu);
  }

  u32 at(int line, int x) const { return target[(size_t)(line - 1) * width + (size_t)(x + ppu->extra_max)]; }
};

// Output of a BGR555 colour at full brightness.
inline u32 full(u16 c) {
  auto e = [](int v) { return (u32)((v << 3) | (v >> 2)); };
  return e(c & 31) << 16 | e((c >> 5) & 31) << 8 | e((c >> 10) & 31);
}
