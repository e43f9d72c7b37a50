/*
 * Writes the machine's memory, registers and picture to disk for offline inspection, by two
 * separate routes. The per-frame route is set up by FrameDump_Init, which reads the environment
 * switches and installs the WRAM callback; the callback, FrameDump_Present and FrameDump_Ppu then
 * test each frame number against one shared range. The state dump writes a set of files under one
 * folder and stem on request, reading the global machine objects at that moment. It carries on
 * after a failed file and reports the failure in its result. Both routes build their BMP files on
 * the same header function.
 */
#include "runtime/core/frame/frame_dump.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/env_switch.h"
#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_trace.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/dma.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/superfx/superfx.h"
#include "runtime/ppu/ppu.h"
#include "runtime/ppu/ppu_render.h"

// Gates both FrameDump_Present and FrameDump_Ppu; the WRAM callback does not look at it.
u8 g_framedump_pixels;
// First and last frame to dump, both inclusive. The initial end of all ones sets no upper limit,
// and a start above the end selects no frame.
u32 g_framedump_start;
u32 g_framedump_end = 0xFFFFFFFFu;
char g_framedump_dir[512];

// Fills the 54 bytes before the pixels: a 14-byte file header and a 40-byte info header. Fields
// left at zero mean no compression and no palette. A negative height marks rows stored top first,
// a positive one rows stored bottom first, so the caller's sign must match its row order.
void bmp_header(u8 out[54], int width, int height, int bits, u32 image_bytes) {
  memset(out, 0, 54);
  // BMP fields are little-endian whatever the host is, so the value goes out byte by byte: 54
  // becomes 36 00 00 00 in hex.
  auto put32 = [out](int at, u32 v) {
    for (int i = 0; i < 4; i++) out[at + i] = (u8)(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, 54 + image_bytes);
  put32(10, 54);
  put32(14, 40);
  put32(18, (u32)width);
  put32(22, (u32)height);
  out[26] = 1;
  out[28] = (u8)bits;
  put32(34, image_bytes);
}

bool write_bmp32(const char* path, const u32* pixels, size_t pitch_bytes, int width, int height) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  u8 header[54];
  // The negated height lets the rows be written in memory order. At 4 bytes a pixel each row is
  // already a multiple of 4, so no padding is needed.
  bmp_header(header, width, -height, 32, 4u * (u32)width * (u32)height);
  bool ok = fwrite(header, 1, 54, f) == 54;
  for (int y = 0; ok && y < height; y++) {
    // The pitch counts bytes, hence the step through a byte pointer; only width pixels are
    // written, and what lies beyond them in the row is left out.
    const u8* row = reinterpret_cast<const u8*>(pixels) + (size_t)y * pitch_bytes;
    ok = fwrite(row, 4, (size_t)width, f) == (size_t)width;
  }
  // The close comes first in the test so that it runs even after a failed write; it also flushes
  // buffered data, so its own failure counts too.
  return fclose(f) == 0 && ok;
}

// The standard CRC-32 (reflected IEEE polynomial, initial value and final
// XOR all ones), its table built on first use.
static bool s_crc32_init;
static u32 s_crc32_table[256];

static u32 framedump_crc32(const u8* data, size_t length) {
  if (!s_crc32_init) {
    for (u32 i = 0; i < 256; i++) {
      u32 c = i;
      // One step per bit, low bit first. For i = 128 seven shifts bring the value to 1, and the
      // eighth gives 0xEDB88320, which is the entry for 128.
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      s_crc32_table[i] = c;
    }
    s_crc32_init = true;
  }
  u32 crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; i++) crc = s_crc32_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

static bool in_range(u32 frame) { return frame >= g_framedump_start && frame <= g_framedump_end; }

static bool write_file(const std::string& path, const void* data, size_t length) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, length, f) == length;
  return fclose(f) == 0 && ok;
}

// Pads the frame number to six digits so that names sort in frame order: frame 42 with ".bmp"
// gives "/frame_000042.bmp" after the folder. Larger numbers simply take more digits.
static std::string frame_path(u32 frame, const char* suffix) {
  char name[64];
  snprintf(name, sizeof name, "/frame_%06u%s", frame, suffix);
  return std::string(g_framedump_dir) + name;
}

void FrameDump_Init(const char* dir) {
  g_framedump_pixels = env_switch_equals("VELMORA_FRAMEDUMP_PIXELS", "1");
  g_framedump_start = (u32)env_switch_int("VELMORA_FRAMEDUMP_START", 0, 0xFFFFFFFFLL, 0, 0);
  g_framedump_end = (u32)env_switch_int("VELMORA_FRAMEDUMP_END", 0, 0xFFFFFFFFLL, 0xFFFFFFFFu, 0);
  // A null folder becomes the empty string, and a path longer than 511 characters is cut to fit.
  snprintf(g_framedump_dir, sizeof g_framedump_dir, "%s", dir ? dir : "");
  if (g_framedump_dir[0]) mkdir(g_framedump_dir, 0777);  // an existing folder is fine
  // Installed last, when the range and the folder it depends on are set.
  g_framedump_callback = framedump_callback;
  fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", g_framedump_dir, g_framedump_start, g_framedump_end);
}

// Writes the 128 KB of WRAM and a small JSON file with its checksum, so two runs can be compared
// by checksum before looking at the bytes. `wram` must point to at least 131072 bytes. Write
// results are ignored, so a failed file does not stop the run.
void framedump_callback(u32 frame, const u8* wram) {
  if (!wram || !in_range(frame)) return;
  char json[160];
  int n = snprintf(json, sizeof json, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n",
                   frame, 131072u, framedump_crc32(wram, 131072));
  write_file(frame_path(frame, ".json"), json, (size_t)n);
  write_file(frame_path(frame, "_wram.bin"), wram, 131072);
}

void FrameDump_Present(u32 frame, const u32* pixels, size_t pitch, int width, int height) {
  if (!g_framedump_pixels || !in_range(frame) || !pixels) return;
  // The limits keep the file size within the header's 32-bit fields: 16384 x 16384 x 4 is 2^30
  // bytes. A pitch shorter than a row would make the reads run past the row's end.
  if (width < 1 || width > 16384 || height < 1 || height > 16384 || pitch < (size_t)width * 4) return;
  write_bmp32(frame_path(frame, ".bmp").c_str(), pixels, pitch, width, height);
}

void FrameDump_Ppu(u32 frame, const Ppu* ppu) {
  // The environment switch is tested last, so it is looked up only for frames that pass the other
  // tests.
  if (!ppu || !g_framedump_pixels || !in_range(frame) || !env_switch_equals("VELMORA_FRAMEDUMP_VIDEO", "1")) return;
  write_file(frame_path(frame, "_vram.bin"), ppu->vram, 65536);
  write_file(frame_path(frame, "_cgram.bin"), ppu->cgram, 512);
  FILE* f = fopen(frame_path(frame, "_ppu.json").c_str(), "w");
  if (!f) return;
  fprintf(f,
          "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],\"hscroll\":[%u,%u,%u,%u],"
          "\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],\"screen_windowed\":[%u,%u],\"cgadsub\":%u,"
          "\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,\"window_positions\":[%u,%u,%u,%u]}\n",
          frame, ppu->bgmode, ppu->bg_tile_adr, ppu->bgsc[0], ppu->bgsc[1], ppu->bgsc[2], ppu->bgsc[3], ppu->hscroll[0],
          ppu->hscroll[1], ppu->hscroll[2], ppu->hscroll[3], ppu->vscroll[0], ppu->vscroll[1], ppu->vscroll[2],
          ppu->vscroll[3], ppu->tm, ppu->ts, ppu->tmw, ppu->tsw, ppu->cgadsub, ppu->cgwsel, ppu->fixed_color,
          ppu->windowsel, ppu->window[0], ppu->window[1], ppu->window[2], ppu->window[3]);
  fclose(f);
}

// ---- state dump ------------------------------------------------------------

static std::string dump_path(const char* dir, const char* stem, const char* suffix) {
  // Adds a slash only where the folder lacks one: "out" and "out/" with stem "s1" and ".wram.bin"
  // both give "out/s1.wram.bin". Without a folder the path is relative to the current directory.
  std::string p;
  if (dir && *dir) {
    p = dir;
    if (p.back() != '/') p += "/";
  }
  p += stem ? stem : "";
  p += suffix;
  return p;
}

// Returns 0 on success and -1 on failure, after a message on stderr.
int write_blob(const char* dir, const char* stem, const char* suffix, const void* data, size_t length) {
  std::string path = dump_path(dir, stem, suffix);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "state_dump: cannot open '%s'\n", path.c_str());
    return -1;
  }
  // A zero length leaves an empty file and counts as success, without touching `data`.
  bool ok = length == 0 || fwrite(data, 1, length, f) == length;
  if (fclose(f) != 0) ok = false;
  if (!ok) fprintf(stderr, "state_dump: cannot write '%s'\n", path.c_str());
  return ok ? 0 : -1;
}

// Closes a text file written with fprintf: false when any write or the close
// failed (a full disk shows only there).
static bool close_text(FILE* f) {
  // The error flag has to be read before fclose, after which the stream may no longer be used.
  bool ok = !ferror(f);
  if (fclose(f) != 0) ok = false;
  if (!ok) fprintf(stderr, "state_dump: a text file could not be written completely\n");
  return ok;
}

static FILE* open_text(const char* dir, const char* stem, const char* suffix) {
  std::string path = dump_path(dir, stem, suffix);
  FILE* f = fopen(path.c_str(), "w");
  if (!f) fprintf(stderr, "state_dump: cannot open '%s'\n", path.c_str());
  return f;
}

// Takes tightly packed 4-byte pixels and stores the first three bytes of each, already in the
// blue, green, red order BMP wants.
static bool write_bmp24(const std::string& path, const u8* bgrx, int width, int height) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  u8 header[54];
  size_t row_bytes = (size_t)width * 3;  // a multiple of 4 for 256 and 512
  bmp_header(header, width, height, 24, (u32)(height * row_bytes));
  bool ok = fwrite(header, 1, 54, f) == 54;
  std::vector<u8> row(row_bytes);
  // The header carries a positive height, so the bottom row has to come first.
  for (int y = height - 1; ok && y >= 0; y--) {
    const u8* src = bgrx + (size_t)y * width * 4;
    for (int x = 0; x < width; x++) memcpy(&row[(size_t)x * 3], src + x * 4, 3);
    ok = fwrite(row.data(), 1, row_bytes, f) == row_bytes;
  }
  return fclose(f) == 0 && ok;
}

static bool write_regs_json(const char* dir, const char* stem, u32 frame) {
  FILE* f = open_text(dir, stem, ".regs.json");
  if (!f) return false;
  const Ppu* p = g_ppu;
  if (!p) return close_text(f);
  fprintf(f, "{\n  \"frame\": %u,\n", frame);
  fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", p->inidisp, p->obsel, p->bgmode,
          p->mosaic);
  fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", p->bgsc[0], p->bgsc[1], p->bgsc[2], p->bgsc[3],
          p->bg_tile_adr);
  fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", p->hscroll[0], p->hscroll[1],
          p->hscroll[2], p->hscroll[3], p->vscroll[0], p->vscroll[1], p->vscroll[2], p->vscroll[3]);
  // The matrix entries are signed 16-bit values; without the casts 0xFF00 would print as 65280
  // instead of -256.
  fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", p->m7sel,
          p->setini, (i16)p->m7matrix[0], (i16)p->m7matrix[1], (i16)p->m7matrix[2], (i16)p->m7matrix[3],
          (i16)p->m7matrix[4], (i16)p->m7matrix[5], (i16)p->m7matrix[6], (i16)p->m7matrix[7]);
  fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", p->fixed_color, p->windowsel,
          p->wbgobjlog);
  fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", p->window[0], p->window[1], p->window[2], p->window[3]);
  fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", p->tm, p->ts, p->tmw, p->tsw);
  fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", p->cgwsel, p->cgadsub);
  fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_velmora_last_hdmaen);
  // Prefers the global DMA object and falls back to the one the machine holds.
  Dma* dma = g_dma ? g_dma : (g_snes ? g_snes->dma : nullptr);
  if (g_snes && dma) {
    for (int c = 0; c < 8; c++) {
      const DmaChannel& ch = dma->channels[c];
      // The comma follows channels 0 to 6 only, since JSON allows none after the last element.
      fprintf(f,
              "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, "
              "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
              c, ch.mode, ch.indirect, ch.fromB, ch.bAdr, ch.aBank, ch.aAdr, ch.indBank, ch.size, ch.hdmaActive,
              c < 7 ? "," : "");
    }
  }
  fprintf(f, "  ]\n}\n");
  return close_text(f);
}

static const char* wlog_source_name(u8 source) {
  static const char* kNames[4] = {"cpu", "dma", "hdma", "replay"};
  return source < 4 ? kNames[source] : "?";
}

static bool write_ppuw_tsv(const char* dir, const char* stem, u32 frame) {
  FILE* f = open_text(dir, stem, ".ppuw.tsv");
  if (!f) return false;
  // Room for 65536 writes of one frame, on the heap because of its size.
  std::vector<PpuWriteLogEntry> items(65536);
  i32 evicted = 0;
  int n = ppu_wlog_collect(frame, items.data(), (int)items.size(), &evicted);
  // When the log has lost part of the frame, the header line says so, so that a short list is not
  // taken for the whole frame.
  fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", evicted ? "\t(ring evicted part of this frame)" : "");
  for (int i = 0; i < n; i++)
    fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", items[i].frame, items[i].line, items[i].address, items[i].value,
            wlog_source_name(items[i].source));
  return close_text(f);
}

static bool write_dma_tsv(const char* dir, const char* stem) {
  FILE* f = open_text(dir, stem, ".dma.tsv");
  if (!f) return false;
  // The DMA event collector of this build keeps no records.
  fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n", "");
  return close_text(f);
}

static bool write_gsu_tsv(const char* dir, const char* stem) {
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  // A cartridge without a SuperFX has nothing to list: no file is made and that counts as success.
  if (!cart || cart->kind != kCartSuperFx || !cart->superfx) return true;
  FILE* f = open_text(dir, stem, ".gsu.tsv");
  if (!f) return false;
  // Static to keep a large array off the stack; each call reuses it.
  static SuperFxJob jobs[4096];
  int n = superfx_job_log(jobs, 4096);
  fprintf(f, "# start_master\tstop_master\tclocks\tpc24\n");
  for (int i = 0; i < n; i++) {
    // A stop clock of 0 is taken as no stop and shown as -1. Otherwise the length is the
    // difference: start 1000 and stop 1600 give 600.
    long long clocks = jobs[i].stop_master ? (long long)(jobs[i].stop_master - jobs[i].start_master) : -1;
    fprintf(f, "%llu\t%llu\t%lld\t%06X\n", (unsigned long long)jobs[i].start_master,
            (unsigned long long)jobs[i].stop_master, clocks, jobs[i].pc24 & 0xFFFFFF);
  }
  return close_text(f);
}

static bool write_apu_tsv(const char* dir, const char* stem) {
  FILE* f = open_text(dir, stem, ".apu.tsv");
  if (!f) return false;
  static AudioTracePortEvent ev[kTracePortEntries];
  static const char* kKinds[5] = {"cpu_wr", "spc_rd", "spc_wr", "cpu_rd", "cpu_ap"};
  u32 n = audio_trace_copy_port_events(0, kTracePortEntries, ev, nullptr, nullptr);
  fprintf(f, "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
  for (u32 i = 0; i < n; i++) {
    // Kinds 4 to 8 map to the five names in order, so kind 6 prints "spc_wr"; other kinds print
    // "?".
    const char* name = (ev[i].kind >= 4 && ev[i].kind <= 8) ? kKinds[ev[i].kind - 4] : "?";
    fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", ev[i].frame, ev[i].scanline, ev[i].hclock, name, ev[i].port,
            ev[i].value, (unsigned long long)ev[i].sample);
  }
  return close_text(f);
}

int snes_state_dump(const char* dir, const char* stem, const u32* fb, size_t pitchBytes, int xOffset, int fbHeight,
                    u32 frame) {
  return snes_state_dump_sized(dir, stem, fb, pitchBytes, xOffset, 256, fbHeight, frame);
}

// Returns 0 only when every part succeeded. A failure sets the status to -1 and the remaining
// files are still written, so a partial dump stays usable. A null picture or a height of 0 or less
// just skips the picture files and is no failure.
int snes_state_dump_sized(const char* dir, const char* stem, const u32* fb, size_t pitchBytes, int xOffset,
                          int fbWidth, int fbHeight, u32 frame) {
  int status = 0;
  // Only 256 and 512 are dumped as such. A width of 300 dumps 256 columns and returns -1.
  int width = fbWidth == 512 ? 512 : 256;
  if (fbWidth != width) status = -1;
  int height = (fb && fbHeight > 0) ? fbHeight : 0;
  size_t row_bytes = (size_t)width * 4;
  // Each row of the picture must hold the dumped columns past the offset.
  if (height > 0 && (xOffset < 0 || pitchBytes / 4 < (size_t)xOffset + (size_t)width)) {
    status = -1;
    height = 0;
  }
  if (height > 0) {
    std::vector<u8> pixels;
    try {
      pixels.resize((size_t)height * row_bytes);
    } catch (...) {
      // Out of memory costs only the picture; the memory and register files below still follow.
      status = -1;
      height = 0;
    }
    if (height > 0) {
      for (int y = 0; y < height; y++) {
        // Drops the offset columns and the pitch's surplus, so the packed copy serves both the raw
        // file and the BMP.
        const u8* row = reinterpret_cast<const u8*>(fb) + (size_t)y * pitchBytes + (size_t)xOffset * 4;
        memcpy(&pixels[(size_t)y * row_bytes], row, row_bytes);
      }
      if (write_blob(dir, stem, ".fb.bgrx", pixels.data(), pixels.size()) != 0) status = -1;
      if (!write_bmp24(dump_path(dir, stem, ".fb.bmp"), pixels.data(), width, height)) status = -1;
    }
  }
  if (write_blob(dir, stem, ".wram.bin", g_ram, sizeof g_ram) != 0) status = -1;
  if (g_ppu) {
    if (write_blob(dir, stem, ".vram.bin", g_ppu->vram, 65536) != 0) status = -1;
    if (write_blob(dir, stem, ".cgram.bin", g_ppu->cgram, 512) != 0) status = -1;
    // Both OAM tables go into one file: 512 bytes of the main table, then the 32 bytes of the high
    // table.
    u8 oam[544];
    memcpy(oam, g_ppu->oam, 512);
    memcpy(oam + 512, g_ppu->high_oam, 32);
    if (write_blob(dir, stem, ".oam.bin", oam, sizeof oam) != 0) status = -1;
  }
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (cart && cart->sram && cart->sramSize > 0 &&
      write_blob(dir, stem, ".sram.bin", cart->sram, cart->sramSize) != 0)
    status = -1;

  if (!write_regs_json(dir, stem, frame)) status = -1;
  if (!write_ppuw_tsv(dir, stem, frame)) status = -1;
  if (!write_dma_tsv(dir, stem)) status = -1;
  if (!write_gsu_tsv(dir, stem)) status = -1;
  if (!write_apu_tsv(dir, stem)) status = -1;
  // Written last, with the size actually used for the picture: fb_height is 0 when none was taken,
  // for instance after a bad offset.
  FILE* f = open_text(dir, stem, ".info.json");
  if (!f) {
    status = -1;
  } else {
    fprintf(f,
            "{\"frame\": %u, \"fb_width\": %d, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", \"source\": "
            "\"velmora\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, \"vpos\": %u, \"hpos\": %u}\n",
            frame, width, height, g_snes_ppu_dbg_layer_mask, cart ? cart->sramSize : 0u, (unsigned long long)g_cpu.master,
            g_snes ? g_snes->vPos : 0u, g_snes ? g_snes->hPos : 0u);
    if (!close_text(f)) status = -1;
  }
  return status;
}
