// S-DSP model at sample granularity: one dsp_cycle produces one stereo frame.
#include "runtime/machine/apu/dsp.h"

#include <cstdlib>
#include <cstring>

#include "runtime/machine/apu/dsp_shadow.h"
#include "runtime/machine/snes_core_hooks.h"

const u32 rateValues[32] = {0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
                            64,  48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1};

const u16 gaussValues[512] = {
    /*   0 */    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    /*  16 */    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    2,    2,    2,    2,    2,
    /*  32 */    2,    2,    3,    3,    3,    3,    3,    4,    4,    4,    4,    4,    5,    5,    5,    5,
    /*  48 */    6,    6,    6,    6,    7,    7,    7,    8,    8,    8,    9,    9,    9,   10,   10,   10,
    /*  64 */   11,   11,   11,   12,   12,   13,   13,   14,   14,   15,   15,   15,   16,   16,   17,   17,
    /*  80 */   18,   19,   19,   20,   20,   21,   21,   22,   23,   23,   24,   24,   25,   26,   27,   27,
    /*  96 */   28,   29,   29,   30,   31,   32,   32,   33,   34,   35,   36,   36,   37,   38,   39,   40,
    /* 112 */   41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51,   52,   53,   54,   55,   56,
    /* 128 */   58,   59,   60,   61,   62,   64,   65,   66,   67,   69,   70,   71,   73,   74,   76,   77,
    /* 144 */   78,   80,   81,   83,   84,   86,   87,   89,   90,   92,   94,   95,   97,   99,  100,  102,
    /* 160 */  104,  106,  107,  109,  111,  113,  115,  117,  118,  120,  122,  124,  126,  128,  130,  132,
    /* 176 */  134,  137,  139,  141,  143,  145,  147,  150,  152,  154,  156,  159,  161,  163,  166,  168,
    /* 192 */  171,  173,  175,  178,  180,  183,  186,  188,  191,  193,  196,  199,  201,  204,  207,  210,
    /* 208 */  212,  215,  218,  221,  224,  227,  230,  233,  236,  239,  242,  245,  248,  251,  254,  257,
    /* 224 */  260,  263,  267,  270,  273,  276,  280,  283,  286,  290,  293,  297,  300,  304,  307,  311,
    /* 240 */  314,  318,  321,  325,  328,  332,  336,  339,  343,  347,  351,  354,  358,  362,  366,  370,
    /* 256 */  374,  378,  381,  385,  389,  393,  397,  401,  405,  410,  414,  418,  422,  426,  430,  434,
    /* 272 */  439,  443,  447,  451,  456,  460,  464,  469,  473,  477,  482,  486,  491,  495,  499,  504,
    /* 288 */  508,  513,  517,  522,  527,  531,  536,  540,  545,  550,  554,  559,  563,  568,  573,  577,
    /* 304 */  582,  587,  592,  596,  601,  606,  611,  615,  620,  625,  630,  635,  640,  644,  649,  654,
    /* 320 */  659,  664,  669,  674,  678,  683,  688,  693,  698,  703,  708,  713,  718,  723,  728,  732,
    /* 336 */  737,  742,  747,  752,  757,  762,  767,  772,  777,  782,  787,  792,  797,  802,  806,  811,
    /* 352 */  816,  821,  826,  831,  836,  841,  846,  851,  855,  860,  865,  870,  875,  880,  884,  889,
    /* 368 */  894,  899,  904,  908,  913,  918,  923,  927,  932,  937,  941,  946,  951,  955,  960,  965,
    /* 384 */  969,  974,  978,  983,  988,  992,  997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    /* 400 */ 1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    /* 416 */ 1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    /* 432 */ 1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    /* 448 */ 1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    /* 464 */ 1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    /* 480 */ 1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    /* 496 */ 1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};

static int s_dsp_declick = 0;

// Samples a key-on keeps the voice silent before its first block sounds.
enum { kKeyOnDelay = 5 };
// Pitch counter of the first sample after the delay: the interpolation's
// four points are then the block's first four samples, and that sample
// already sounds.
enum { kKeyOnPhase = 0x3000 };

static inline int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

int dsp_set_declick(int on) {
  s_dsp_declick = on != 0;
  return s_dsp_declick;
}

Dsp* dsp_init(u8* audioRam) {
  Dsp* dsp = (Dsp*)calloc(1, sizeof(Dsp));
  if (!dsp) return nullptr;
  dsp->audioRam = audioRam;
  dsp->shadow = dsp_shadow_create();
  return dsp;
}

void dsp_free(Dsp* dsp) {
  if (!dsp) return;
  dsp_shadow_free(dsp->shadow);
  free(dsp);
}

void dsp_reset(Dsp* dsp) {
  memset(dsp->registers, 0, sizeof(dsp->registers));
  dsp->registers[0x7C] = 0xFF;
  memset(dsp->voices, 0, sizeof(dsp->voices));
  dsp->directoryBase = 0;
  // The keys are polled on the first frame after reset and every second one on.
  dsp->keyPollPhase = true;
  dsp->lateKeys = dsp->lateKeyOn = dsp->lateKeyOff = 0;
  dsp->mainVolumeLeft = dsp->mainVolumeRight = 0;
  dsp->echoVolumeLeft = dsp->echoVolumeRight = 0;
  dsp->noisePeriod = dsp->noiseTimer = 0;
  dsp->rateCounter = 0;
  dsp->echoWriteEnabled = false;
  dsp->echoFeedback = 0;
  dsp->echoBase = 0;
  dsp->echoPosition = 0;
  dsp->firPosition = 0;
  memset(dsp->firCoefficients, 0, sizeof(dsp->firCoefficients));
  memset(dsp->firHistoryLeft, 0, sizeof(dsp->firHistoryLeft));
  memset(dsp->firHistoryRight, 0, sizeof(dsp->firHistoryRight));
  memset(dsp->outputRing, 0, sizeof(dsp->outputRing));
  dsp->ringWrite = dsp->ringRead = 0;
  // Silent until the sound program writes FLG.
  dsp->muted = true;
  dsp->softReset = true;
  dsp->noiseLevel = -16384;
  dsp->echoLength = 1;
  dsp->echoCountdown = 1;
}

u8 dsp_read(Dsp* dsp, u8 address) { return dsp->registers[address & 0x7F]; }

void dsp_write(Dsp* dsp, u8 address, u8 value) {
  if (g_snes_core_hooks.audio_trace_on_reg_write) g_snes_core_hooks.audio_trace_on_reg_write(address, value);
  if (address >= 0x80) return;
  const int vn = address >> 4;
  DspVoice* v = &dsp->voices[vn];
  switch (address & 0x0F) {
    case 0x0: v->volumeLeft = (i8)value; break;
    case 0x1: v->volumeRight = (i8)value; break;
    case 0x2: v->pitch = (v->pitch & 0x3F00) | value; break;
    case 0x3: v->pitch = (v->pitch & 0x00FF) | ((value & 0x3F) << 8); break;
    case 0x4: v->sourceNumber = value; break;
    case 0x5:
      v->attackPeriod = rateValues[(value & 0x0F) * 2 + 1];
      v->decayPeriod = rateValues[((value >> 4) & 7) * 2 + 16];
      v->gainEnabled = !(value & 0x80);
      break;
    case 0x6:
      v->sustainPeriod = rateValues[value & 0x1F];
      v->sustainLevel = ((value >> 5) + 1) * 256;
      break;
    case 0x7:
      if (!(value & 0x80)) {
        v->gainDirect = true;
        v->gainDirectLevel = value * 16;
      } else {
        v->gainDirect = false;
        v->gainMode = (value >> 5) & 3;
        v->gainPeriod = rateValues[value & 0x1F];
      }
      break;
    case 0xF: dsp->firCoefficients[vn] = (i8)value; break;
    case 0xC:
      switch (address) {
        case 0x0C: dsp->mainVolumeLeft = (i8)value; break;
        case 0x1C: dsp->mainVolumeRight = (i8)value; break;
        case 0x2C: dsp->echoVolumeLeft = (i8)value; break;
        case 0x3C: dsp->echoVolumeRight = (i8)value; break;
        case 0x4C:
          for (int n = 0; n < 8; n++) dsp->voices[n].keyOnPending = (value >> n) & 1;
          break;
        case 0x5C:
          for (int n = 0; n < 8; n++) dsp->voices[n].keyOffHeld = (value >> n) & 1;
          break;
        case 0x6C:
          dsp->softReset = value & 0x80;
          dsp->muted = value & 0x40;
          dsp->echoWriteEnabled = !(value & 0x20);
          dsp->noisePeriod = rateValues[value & 0x1F];
          break;
        case 0x7C:
          dsp->registers[0x7C] = 0;
          return;
      }
      break;
    case 0xD:
      switch (address) {
        case 0x0D: dsp->echoFeedback = (i8)value; break;
        case 0x2D:
          for (int n = 0; n < 8; n++) dsp->voices[n].pitchModEnabled = (value >> n) & 1;
          break;
        case 0x3D:
          for (int n = 0; n < 8; n++) dsp->voices[n].noiseEnabled = (value >> n) & 1;
          break;
        case 0x4D:
          for (int n = 0; n < 8; n++) dsp->voices[n].echoEnabled = (value >> n) & 1;
          break;
        case 0x5D: dsp->directoryBase = value << 8; break;
        case 0x6D: dsp->echoBase = value << 8; break;
        case 0x7D: dsp->echoLength = (value & 0x0F) ? (value & 0x0F) * 512 : 1; break;
      }
      break;
    default: break;
  }
  dsp->registers[address] = value;
}

void dsp_writeKeysLate(Dsp* dsp, u8 address, u8 value) {
  if (address != 0x4C && address != 0x5C) return dsp_write(dsp, address, value);
  if (g_snes_core_hooks.audio_trace_on_reg_write) g_snes_core_hooks.audio_trace_on_reg_write(address, value);
  dsp->registers[address] = value;
  if (address == 0x4C) {
    dsp->lateKeys |= 1;
    dsp->lateKeyOn = value;
  } else {
    dsp->lateKeys |= 2;
    dsp->lateKeyOff = value;
  }
}

// The late key writes, once the frame whose poll they missed is done.
static void dsp_applyLateKeys(Dsp* dsp) {
  for (int n = 0; n < 8; n++) {
    DspVoice* v = &dsp->voices[n];
    if (dsp->lateKeys & 1) v->keyOnPending = (dsp->lateKeyOn >> n) & 1;
    if (dsp->lateKeys & 2) v->keyOffHeld = (dsp->lateKeyOff >> n) & 1;
  }
  dsp->lateKeys = 0;
}

static inline u16 dsp_ramWord(const Dsp* dsp, u16 address) {
  return dsp->audioRam[address] | (dsp->audioRam[(u16)(address + 1)] << 8);
}

// The loop address of the voice's sample, from the sample directory.
static inline u16 dsp_loopAddress(const Dsp* dsp, const DspVoice* v) {
  return dsp_ramWord(dsp, (u16)(dsp->directoryBase + v->sourceNumber * 4 + 2));
}

// Decodes the next 9-byte BRR block of a voice into brrSamples[3..18].
static void dsp_decodeBrrBlock(Dsp* dsp, DspVoice* v) {
  const u8* ram = dsp->audioRam;
  u8 header = ram[v->brrAddress++];
  v->brrEndFlags = header & 3;
  const int filter = (header >> 2) & 3;
  const int shift = header >> 4;
  int p1 = v->brrHistory1, p2 = v->brrHistory2;
  for (int j = 0; j < 16; j++) {
    u8 byte = ram[(u16)(v->brrAddress + (j >> 1))];
    int n = (j & 1) ? (byte & 0x0F) : (byte >> 4);
    n = (n ^ 8) - 8;
    int s = header < 0xD0 ? (n << shift) >> 1 : (n & ~0x7FF);
    switch (filter) {
      case 1: s += p1 + ((-p1) >> 4); break;
      case 2: s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4); break;
      case 3: s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4); break;
      default: break;
    }
    if (s_dsp_declick) {
      s = s < -16384 ? -16384 : s > 16383 ? 16383 : s;
    } else {
      s = clamp16(s);
      s = (i16)(s << 1) >> 1;  // wrap to 15 bits
    }
    v->brrSamples[3 + j] = (i16)s;
    p2 = p1;
    p1 = s;
  }
  v->brrAddress += 8;
  v->brrHistory1 = (i16)p1;
  v->brrHistory2 = (i16)p2;
}

static inline int dsp_gauss(const i16* b, int o) {
  const u16* g = gaussValues;
  int t = ((g[255 - o] * b[0]) >> 10) + ((g[511 - o] * b[1]) >> 10) + ((g[256 + o] * b[2]) >> 10);
  t = s_dsp_declick ? clamp16(t) : (i16)t;
  t += (g[o] * b[3]) >> 10;
  return clamp16(t) >> 1;
}

i16 dsp_getSample(Dsp* dsp, int voice, int index, int offset) {
  const DspVoice* v = &dsp->voices[voice & 7];
  index = index < 0 ? 0 : index > 15 ? 15 : index;
  return (i16)dsp_gauss(&v->brrSamples[index], offset & 0xFF);
}

static inline int dsp_expStep(int level) { return level - (((level - 1) >> 8) + 1); }

// Whether a step of `period` frames falls on this value of the shared rate
// counter. The periods are 1, 3 or 5 times a power of two, and each family
// has its offset: 0, 1040 and 536 frames.
static inline bool dsp_rateFires(u16 counter, u32 period) {
  if (period == 0) return false;
  const u32 low = period & (0u - period);  // the power of two
  const u32 odd = period / low;            // 1, 3 or 5
  const u32 at = counter + (odd == 3 ? 1040u : odd == 5 ? 536u : 0u);
  return (at & (low - 1)) == 0 && at % odd == 0;
}

// One envelope sample. Every sample works out the next level by the mode in
// control and checks it against the limits, but only a sample on which the
// mode's rate fires takes it as the new level. So the decay turns to sustain
// as soon as the level to come has its bits 10-8 at the boundary (SL of
// ADSR2, or bits 7-5 of GAIN while GAIN is in control), the attack ends as
// soon as the level to come leaves 0..$7FF, and the bent increase picks its
// step by the level worked out the sample before.
static void dsp_envelope(DspVoice* v, bool softReset, u16 counter, u8 adsr2, u8 gain) {
  if (softReset) {
    v->envelopeState = 4;
    v->envelopeLevel = 0;
    return;
  }
  int level = v->envelopeLevel;
  if (v->envelopeState == 4) {
    level -= 8;
    v->envelopeLevel = level < 0 ? 0 : level;
    return;
  }
  u16 period;
  u8 boundary = adsr2 >> 5;
  if (!v->gainEnabled) {
    if (v->envelopeState == 0) {
      level += v->attackPeriod == 1 ? 1024 : 32;
      period = v->attackPeriod;
    } else {
      level = dsp_expStep(level);
      period = v->envelopeState == 1 ? v->decayPeriod : v->sustainPeriod;
    }
  } else {
    boundary = gain >> 5;
    if (v->gainDirect) {
      level = v->gainDirectLevel;
      period = 1;
    } else {
      switch (v->gainMode) {
        case 0: level -= 32; break;
        case 1: level = dsp_expStep(level); break;
        case 2: level += 32; break;
        default: level += v->bentSlow ? 8 : 32; break;
      }
      period = v->gainPeriod;
    }
  }
  if (v->envelopeState == 1 && (level >> 8) == boundary) v->envelopeState = 2;
  // Taken unclipped: a level below 0 counts as high.
  v->bentSlow = (unsigned)level >= 0x600;
  if ((unsigned)level > 0x7FF) {
    level = level < 0 ? 0 : 0x7FF;
    if (v->envelopeState == 0) v->envelopeState = 1;
  }
  if (dsp_rateFires(counter, period)) v->envelopeLevel = level;
}

// A voice at rest: no pitch (so no block to decode, even under pitch
// modulation) and released to silence with no key-on to take. A frame leaves
// it as it is and adds nothing to the mix.
static inline bool dsp_voiceAtRest(const DspVoice* v) {
  return v->pitch == 0 && v->envelopeState == 4 && v->envelopeLevel == 0 && !v->keyOnPending && !v->keyOnDelay;
}

static inline u16 dsp_nextRateCount(u16 counter) { return counter == 0 ? 0x77FF : counter - 1; }

// The rest of a frame once the voices are mixed: main volume, echo and noise.
// Returns the frame's output.
[[gnu::always_inline]] static inline DspFrame dsp_finishFrame(Dsp* dsp, int mixL, int mixR, int echoInL,
                                                              int echoInR) {
  int mainL = (mixL * dsp->mainVolumeLeft) >> 7;
  int mainR = (mixR * dsp->mainVolumeRight) >> 7;
  if (mainL > 32767) mainL = 32767;
  if (mainR > 32767) mainR = 32767;
  if (dsp->shadow) dsp_shadow_process(dsp->shadow, dsp, mainL, mainR, &mainL, &mainR);

  // Echo: read back the oldest frame of the buffer into the FIR history. A
  // pass over the buffer takes its length from EDL as it stands at the pass's
  // first frame.
  u8* ram = dsp->audioRam;
  if (dsp->echoPosition == 0) dsp->echoCountdown = dsp->echoLength;
  const u16 a = (u16)(dsp->echoBase + dsp->echoPosition * 4);
  const i16 eL = (i16)(ram[a] | (ram[(u16)(a + 1)] << 8));
  const i16 eR = (i16)(ram[(u16)(a + 2)] | (ram[(u16)(a + 3)] << 8));
  const int fp = dsp->firPosition & 7;
  dsp->firHistoryLeft[fp] = eL >> 1;
  dsp->firHistoryRight[fp] = eR >> 1;
  int firL = 0, firR = 0;
  u64 coefficients;
  memcpy(&coefficients, dsp->firCoefficients, sizeof coefficients);
  if (coefficients != 0) {  // with every coefficient 0 the filter's output is 0
    for (int k = 0; k < 7; k++) {
      const int c = dsp->firCoefficients[k];
      firL = (i16)(firL + (i16)((dsp->firHistoryLeft[(fp + k + 1) & 7] * c) >> 6));
      firR = (i16)(firR + (i16)((dsp->firHistoryRight[(fp + k + 1) & 7] * c) >> 6));
    }
    firL = clamp16(firL + ((dsp->firHistoryLeft[fp] * dsp->firCoefficients[7]) >> 6)) & ~1;
    firR = clamp16(firR + ((dsp->firHistoryRight[fp] * dsp->firCoefficients[7]) >> 6)) & ~1;
  }

  int outL = clamp16(mainL + ((firL * dsp->echoVolumeLeft) >> 7));
  int outR = clamp16(mainR + ((firR * dsp->echoVolumeRight) >> 7));

  if (dsp->echoWriteEnabled) {
    const int wL = clamp16(echoInL + ((firL * dsp->echoFeedback) >> 7)) & ~1;
    const int wR = clamp16(echoInR + ((firR * dsp->echoFeedback) >> 7)) & ~1;
    ram[a] = wL & 0xFF;
    ram[(u16)(a + 1)] = (wL >> 8) & 0xFF;
    ram[(u16)(a + 2)] = wR & 0xFF;
    ram[(u16)(a + 3)] = (wR >> 8) & 0xFF;
  }
  dsp->firPosition = (fp + 1) & 7;
  dsp->echoCountdown--;
  dsp->echoPosition++;
  if (dsp->echoCountdown == 0) {
    dsp->echoCountdown = dsp->echoLength;
    dsp->echoPosition = 0;
  }
  if (dsp->muted) outL = outR = 0;

  if (dsp_rateFires(dsp->rateCounter, dsp->noisePeriod)) {
    const u16 lv = (u16)dsp->noiseLevel;
    const u16 nv = (lv & 0x7FFE) | (((lv ^ (lv >> 1)) & 1) << 15);
    dsp->noiseLevel = (i16)nv >> 1;
  }
  dsp->rateCounter = dsp_nextRateCount(dsp->rateCounter);
  dsp->keyPollPhase = !dsp->keyPollPhase;
  return DspFrame{(i16)outL, (i16)outR};
}

// Puts a frame into the output ring (dropped when the ring is full) and
// tells the trace.
[[gnu::always_inline]] static inline void dsp_emitFrame(Dsp* dsp, DspFrame frame) {
  const u32 waiting = dsp->ringWrite - dsp->ringRead;
  const bool dropped = waiting >= kDspRingFrames;
  if (!dropped) {
    dsp->outputRing[dsp->ringWrite & kDspRingMask] = frame;
    dsp->ringWrite++;
  }
  if (g_snes_core_hooks.audio_trace_on_sample)
    g_snes_core_hooks.audio_trace_on_sample((u16)frame.left, (u16)frame.right, dropped,
                                            dropped ? waiting : waiting + 1);
}

// `n` frames with every voice at rest and every echo filter coefficient 0,
// so that the main mix and the filter's output are 0: each frame outputs
// silence, reads its echo frame into the filter history, writes 0 there when
// echo writes are on and steps the noise. The output is left to the caller.
static void dsp_silentFrames(Dsp* dsp, u32 n) {
  u8* ram = dsp->audioRam;
  const bool echoWrite = dsp->echoWriteEnabled;
  const u16 echoBase = dsp->echoBase, echoLength = dsp->echoLength, noisePeriod = dsp->noisePeriod;
  u16 position = dsp->echoPosition, countdown = dsp->echoCountdown, counter = dsp->rateCounter;
  u16 noise = (u16)dsp->noiseLevel;
  int fp = dsp->firPosition & 7;
  u32 k = 0;
  if (!echoWrite && noisePeriod == 0 && n > 8 && counter < 0x7800) {
    // With echo writes off and no noise steps a frame changes nothing but its
    // positions and counters, and only the last eight frames' echo reads stay
    // in the filter history: the frames before them are taken at once.
    const u32 skip = n - 8;
    if (position == 0) countdown = echoLength;
    if (skip < countdown) {
      position = (u16)(position + skip);
      countdown = (u16)(countdown - skip);
    } else {
      // The echo buffer wraps after `countdown` frames, then every echoLength.
      const u32 into = (skip - countdown) % echoLength;
      position = (u16)into;
      countdown = (u16)(echoLength - into);
    }
    fp = (int)((fp + skip) & 7);
    counter = (u16)((counter + 0x7800 - skip % 0x7800) % 0x7800);  // counts down from $77FF to 0
    k = skip;
  }
  for (; k < n; k++) {
    if (position == 0) countdown = echoLength;
    const u16 a = (u16)(echoBase + position * 4);
    const i16 eL = (i16)(ram[a] | (ram[(u16)(a + 1)] << 8));
    const i16 eR = (i16)(ram[(u16)(a + 2)] | (ram[(u16)(a + 3)] << 8));
    dsp->firHistoryLeft[fp] = eL >> 1;
    dsp->firHistoryRight[fp] = eR >> 1;
    if (echoWrite) {
      ram[a] = 0;
      ram[(u16)(a + 1)] = 0;
      ram[(u16)(a + 2)] = 0;
      ram[(u16)(a + 3)] = 0;
    }
    fp = (fp + 1) & 7;
    countdown--;
    position++;
    if (countdown == 0) {
      countdown = echoLength;
      position = 0;
    }
    if (dsp_rateFires(counter, noisePeriod))
      noise = (u16)((i16)((noise & 0x7FFE) | (((noise ^ (noise >> 1)) & 1) << 15)) >> 1);
    counter = dsp_nextRateCount(counter);
  }
  dsp->echoPosition = position;
  dsp->echoCountdown = countdown;
  dsp->rateCounter = counter;
  dsp->noiseLevel = (i16)noise;
  dsp->firPosition = (u8)fp;
  if (n & 1) dsp->keyPollPhase = !dsp->keyPollPhase;
}

// `count` frames with every voice at rest. With the trace taking runs of
// frames, the frames go to it in runs (the shadow mixer, when armed, keeps
// them one at a time).
static void dsp_quietFrames(Dsp* dsp, u64 count) {
  const SnesCoreHooks& hooks = g_snes_core_hooks;
  if ((hooks.audio_trace_on_sample && !hooks.audio_trace_on_samples) || (dsp->shadow && dsp->shadow->armed)) {
    for (; count > 0; count--) dsp_emitFrame(dsp, dsp_finishFrame(dsp, 0, 0, 0, 0));
    return;
  }
  constexpr u32 kRun = 128;
  DspFrame run[kRun];
  u64 coefficients;
  memcpy(&coefficients, dsp->firCoefficients, sizeof coefficients);
  const bool silent = coefficients == 0;
  if (silent) memset(run, 0, sizeof run);
  while (count > 0) {
    const u32 n = count < kRun ? (u32)count : kRun;
    u32 stored = 0;
    if (silent) {
      dsp_silentFrames(dsp, n);
      const u32 waiting = dsp->ringWrite - dsp->ringRead;
      const u32 room = waiting < kDspRingFrames ? kDspRingFrames - waiting : 0;
      stored = n < room ? n : room;
      for (u32 k = 0; k < stored; k++) dsp->outputRing[(dsp->ringWrite + k) & kDspRingMask] = DspFrame{0, 0};
      dsp->ringWrite += stored;
    } else {
      for (u32 k = 0; k < n; k++) {
        const DspFrame frame = dsp_finishFrame(dsp, 0, 0, 0, 0);
        run[k] = frame;
        if (dsp->ringWrite - dsp->ringRead < kDspRingFrames) {
          dsp->outputRing[dsp->ringWrite & kDspRingMask] = frame;
          dsp->ringWrite++;
          stored++;
        }
      }
    }
    if (hooks.audio_trace_on_samples)
      hooks.audio_trace_on_samples(&run[0].left, n, stored, dsp->ringWrite - dsp->ringRead);
    count -= n;
  }
}

// The decoder starting on a block: a block that ends the sample sets the
// voice's ENDX bit, and one that ends it without a loop silences the voice
// (so that block itself is never heard).
[[gnu::noinline]] static void dsp_blockStarts(Dsp* dsp, DspVoice* v, int n, u8 header) {
  if (!(header & 1)) return;
  dsp->registers[0x7C] |= 1 << n;
  if (!(header & 2)) {
    v->envelopeState = 4;
    v->envelopeLevel = 0;
  }
}

// The end of the key-on delay: the voice restarts at its sample's start with
// the first block decoded at once.
static void dsp_startVoice(Dsp* dsp, DspVoice* v, int n) {
  v->brrAddress = dsp_ramWord(dsp, (u16)(dsp->directoryBase + v->sourceNumber * 4));
  v->brrEndFlags = 0;
  v->brrSamples[0] = v->brrSamples[1] = v->brrSamples[2] = 0;
  dsp_decodeBrrBlock(dsp, v);
  dsp_blockStarts(dsp, v, n, v->brrEndFlags);
  v->pitchPhase = kKeyOnPhase;
}

// One frame: the eight voices, then the main mix, echo, noise and output.
void dsp_cycle(Dsp* dsp) {
  int mixL = 0, mixR = 0, echoInL = 0, echoInR = 0;
  // Pitch modulation reads the previous voice's output of the frame before.
  i16 lastOutput = 0, modulator = 0;
  for (int n = 0; n < 8; n++) {
    DspVoice* v = &dsp->voices[n];
    modulator = lastOutput;
    lastOutput = v->output;
    if (dsp_voiceAtRest(v)) [[unlikely]] {
      v->output = 0;
      dsp->registers[n * 16 + 8] = 0;
      dsp->registers[n * 16 + 9] = 0;
      continue;
    }
    bool starting = false;
    if (v->keyOnDelay) [[unlikely]] {
      // The key-on delay: silent, with the envelope at 0, until the first
      // block is decoded and the pitch counter restarts at its start.
      if (dsp->keyPollPhase && v->keyOffHeld) {
        v->envelopeState = 4;
      } else if (dsp->keyPollPhase && v->keyOnPending) {
        v->keyOnPending = false;
        v->envelopeState = 0;
        v->keyOnDelay = kKeyOnDelay + 1;
      }
      if (--v->keyOnDelay != 0) {
        v->output = 0;
        dsp->registers[n * 16 + 8] = 0;
        dsp->registers[n * 16 + 9] = 0;
        continue;
      }
      dsp_startVoice(dsp, v, n);
      starting = true;
    }
    u32 step = starting ? 0 : v->pitch;
    if (n > 0 && v->pitchModEnabled && !starting) {
      i16 factor = (i16)((modulator >> 4) + 1024);
      u32 product = (u32)(factor * (int)v->pitch);
      step = (product >> 10) & 0xFFFF;
      if (step > 0x3FFF) step = 0x3FFF;
    }
    const u32 next = v->pitchPhase + step;
    if (next > 0xFFFF) {
      v->brrSamples[0] = v->brrSamples[16];
      v->brrSamples[1] = v->brrSamples[17];
      v->brrSamples[2] = v->brrSamples[18];
      if (v->brrEndFlags & 1) v->brrAddress = dsp_loopAddress(dsp, v);
      dsp_decodeBrrBlock(dsp, v);
    } else if ((next & ~(u32)v->pitchPhase & 0x8000) != 0) [[unlikely]] {
      // Halfway through a block the chip, decoding ahead of the
      // interpolation, starts on the next block and reads its header. After
      // a block that ends the sample the next one is the loop block.
      const u16 nextBlock = (v->brrEndFlags & 1) ? dsp_loopAddress(dsp, v) : v->brrAddress;
      dsp_blockStarts(dsp, v, n, dsp->audioRam[nextBlock]);
    }
    v->pitchPhase = (u16)next;

    if (dsp->keyPollPhase) {
      if (v->keyOffHeld) {
        v->envelopeState = 4;
      } else if (v->keyOnPending) {
        // A key-on silences the voice at once (no sample of the old sound
        // under the new envelope) and starts the delay.
        v->keyOnPending = false;
        v->brrEndFlags = 0;
        v->envelopeLevel = 0;
        v->envelopeState = 0;
        v->bentSlow = false;
        v->keyOnDelay = kKeyOnDelay;
        v->output = 0;
        dsp->registers[n * 16 + 8] = 0;
        dsp->registers[n * 16 + 9] = 0;
        continue;
      }
    }
    dsp_envelope(v, dsp->softReset, dsp->rateCounter, dsp->registers[n * 16 + 6], dsp->registers[n * 16 + 7]);
    int sample = 0;
    if (v->noiseEnabled) sample = dsp->noiseLevel;
    else if (v->envelopeLevel != 0)
      sample = dsp_gauss(&v->brrSamples[v->pitchPhase >> 12], (v->pitchPhase >> 4) & 0xFF);

    const int scaled = v->envelopeLevel * sample;
    v->output = (i16)(scaled >> 11);
    dsp->registers[n * 16 + 8] = (u8)(v->envelopeLevel >> 4);
    dsp->registers[n * 16 + 9] = (u8)(scaled >> 18);

    const int outL = (v->volumeLeft * v->output) >> 6;
    const int outR = (v->volumeRight * v->output) >> 6;
    mixL = clamp16(mixL + outL);
    mixR = clamp16(mixR + outR);
    if (v->echoEnabled) {
      echoInL = clamp16(echoInL + outL);
      echoInR = clamp16(echoInR + outR);
    }
  }
  dsp_emitFrame(dsp, dsp_finishFrame(dsp, mixL, mixR, echoInL, echoInR));
  if (dsp->lateKeys) [[unlikely]] dsp_applyLateKeys(dsp);
}

static bool dsp_allVoicesAtRest(const Dsp* dsp) {
  for (const DspVoice& v : dsp->voices)
    if (!dsp_voiceAtRest(&v)) return false;
  return true;
}

void dsp_runFrames(Dsp* dsp, u64 count) {
  for (; count > 0; count--) {
    if (!dsp->lateKeys && dsp_allVoicesAtRest(dsp)) {
      // Every voice at rest stays so through frames that only mix (the key
      // poll finds no key-on; a key-off leaves the release as it is): each
      // frame would clear the voices' outputs and add nothing.
      for (int n = 0; n < 8; n++) {
        dsp->voices[n].output = 0;
        dsp->registers[n * 16 + 8] = 0;
        dsp->registers[n * 16 + 9] = 0;
      }
      dsp_quietFrames(dsp, count);
      return;
    }
    dsp_cycle(dsp);
  }
}

// ---- output ring ----

u32 dsp_available(Dsp* dsp) { return dsp->ringWrite - dsp->ringRead; }

void dsp_peek(Dsp* dsp, u32 offset, i16* left, i16* right) {
  const DspFrame& f = dsp->outputRing[(dsp->ringRead + offset) & kDspRingMask];
  *left = f.left;
  *right = f.right;
}

void dsp_advance(Dsp* dsp, u32 n) {
  const u32 avail = dsp_available(dsp);
  const u32 k = n < avail ? n : avail;
  if (k == 0) return;
  const u32 old = dsp->ringRead;
  dsp->ringRead += k;
  if (g_snes_core_hooks.audio_trace_on_consume) g_snes_core_hooks.audio_trace_on_consume(old, k, avail - k);
}

int dsp_getSamples(Dsp* dsp, i16* destination, int count) {
  if (count <= 0) return 0;
  const u32 avail = dsp_available(dsp);
  const u32 k = (u32)count < avail ? (u32)count : avail;
  for (u32 i = 0; i < k; i++) dsp_peek(dsp, i, &destination[2 * i], &destination[2 * i + 1]);
  dsp_advance(dsp, k);
  return (int)k;
}

u32 dsp_trimSamples(Dsp* dsp, u32 keep) {
  const u32 avail = dsp_available(dsp);
  if (avail <= keep) return 0;
  const u32 dropped = avail - keep;
  dsp->ringRead += dropped;
  return dropped;
}

u32 dsp_output_ring_write(Dsp* dsp) { return dsp ? dsp->ringWrite : 0; }

// Keeps 0 <= ringWrite - ringRead <= 8192 whichever way the cursor moves.
void dsp_output_ring_set_write(Dsp* dsp, u32 value) {
  if (!dsp) return;
  const i32 distance = (i32)(value - dsp->ringRead);
  if (distance < 0) value = dsp->ringRead;
  else if (distance > kDspRingFrames) value = dsp->ringRead + kDspRingFrames;
  dsp->ringWrite = value;
}

void dsp_output_ring_save(Dsp* dsp, DspOutputRing* out) {
  if (!dsp || !out) return;
  memcpy(out->frames, dsp->outputRing, sizeof(out->frames));
  out->ringWrite = dsp->ringWrite;
  out->ringRead = dsp->ringRead;
}

void dsp_output_ring_restore(Dsp* dsp, const DspOutputRing* in) {
  if (!dsp || !in) return;
  memcpy(dsp->outputRing, in->frames, sizeof(dsp->outputRing));
  dsp->ringRead = in->ringRead;
  dsp->ringWrite = in->ringRead;
  dsp_output_ring_set_write(dsp, in->ringWrite);
}

void dsp_output_ring_keep_on_load(Dsp* dsp, bool on) {
  if (dsp) dsp->keepRingOnLoad = on;
}

void dsp_output_ring_blank_on_save(Dsp* dsp, bool on) {
  if (dsp) dsp->blankRingOnSave = on;
}

// ---- state block ----

namespace {
// Walks the fixed byte image of the state block; the same walk packs and unpacks.
struct DspBlockWalker {
  u8* block;
  bool unpack;
  size_t pos;
  template <class T>
  void field(T& value) {
    if (unpack) memcpy(&value, block + pos, sizeof(T));
    else memcpy(block + pos, &value, sizeof(T));
    pos += sizeof(T);
  }
  // A flag is one byte 0/1; a damaged block's other values load as set.
  void field(bool& value) {
    if (unpack) value = block[pos] != 0;
    else block[pos] = value ? 1 : 0;
    pos += 1;
  }
  void bytes(void* data, size_t n) {
    if (unpack) memcpy(data, block + pos, n);
    else memcpy(block + pos, data, n);
    pos += n;
  }
  void pad(size_t n) {
    if (!unpack) memset(block + pos, 0, n);
    pos += n;
  }
};
}  // namespace

static void dsp_walkBlock(Dsp* dsp, DspBlockWalker& w) {
  w.bytes(dsp->registers, 128);
  for (DspVoice& v : dsp->voices) {
    w.field(v.pitch);
    w.field(v.pitchPhase);
    w.field(v.pitchModEnabled);
    w.field(v.keyOnDelay);
    w.bytes(v.brrSamples, sizeof(v.brrSamples));
    w.field(v.sourceNumber);
    w.field(v.bentSlow);
    w.field(v.brrAddress);
    w.field(v.brrEndFlags);
    w.pad(1);
    w.field(v.brrHistory1);
    w.field(v.brrHistory2);
    w.field(v.noiseEnabled);
    w.pad(1);
    w.field(v.attackPeriod);
    w.field(v.decayPeriod);
    w.field(v.sustainPeriod);
    w.field(v.gainPeriod);
    w.field(v.envelopeTimer);
    w.field(v.envelopeState);
    w.pad(1);
    w.field(v.sustainLevel);
    w.field(v.gainEnabled);
    w.field(v.gainMode);
    w.field(v.gainDirect);
    w.pad(1);
    w.field(v.gainDirectLevel);
    w.field(v.envelopeLevel);
    w.field(v.keyOnPending);
    w.field(v.keyOffHeld);
    w.field(v.output);
    w.field(v.volumeLeft);
    w.field(v.volumeRight);
    w.field(v.echoEnabled);
    w.pad(1);
  }
  w.field(dsp->directoryBase);
  w.field(dsp->keyPollPhase);
  w.field(dsp->muted);
  w.field(dsp->softReset);
  w.field(dsp->mainVolumeLeft);
  w.field(dsp->mainVolumeRight);
  w.field(dsp->lateKeys);
  w.field(dsp->noiseLevel);
  w.field(dsp->noisePeriod);
  w.field(dsp->noiseTimer);
  w.field(dsp->echoWriteEnabled);
  w.field(dsp->echoVolumeLeft);
  w.field(dsp->echoVolumeRight);
  w.field(dsp->echoFeedback);
  w.field(dsp->echoBase);
  w.field(dsp->echoLength);
  w.field(dsp->echoCountdown);
  w.field(dsp->echoPosition);
  w.field(dsp->firPosition);
  w.bytes(dsp->firCoefficients, 8);
  w.pad(1);
  w.bytes(dsp->firHistoryLeft, 16);
  w.bytes(dsp->firHistoryRight, 16);
  // Passed over: a load keeps the live ring, a save writes an empty one (and
  // the walk back after it leaves the live one as it is).
  if (dsp->blankRingOnSave || (w.unpack && dsp->keepRingOnLoad)) {
    w.pad(sizeof(dsp->outputRing) + sizeof(dsp->ringWrite) + sizeof(dsp->ringRead));
  } else {
    w.bytes(dsp->outputRing, sizeof(dsp->outputRing));
    w.field(dsp->ringWrite);
    w.field(dsp->ringRead);
  }
  w.field(dsp->rateCounter);
  w.field(dsp->lateKeyOn);
  w.field(dsp->lateKeyOff);
}

// Fields that select array slots or states are brought back into range, so a
// damaged or hostile state file cannot index outside the record.
static void dsp_sanitizeLoaded(Dsp* dsp) {
  dsp->firPosition &= 7;
  for (DspVoice& v : dsp->voices) {
    if (v.envelopeState > 2) v.envelopeState = 4;
    v.gainMode &= 3;
    v.pitch &= 0x3FFF;
    v.envelopeLevel &= 0x7FF;
    if (v.keyOnDelay > kKeyOnDelay) v.keyOnDelay = kKeyOnDelay;
  }
  if (dsp->echoLength == 0) dsp->echoLength = 1;
  dsp->rateCounter %= 0x7800;
  dsp->lateKeys &= 3;
  if (dsp->ringWrite - dsp->ringRead > (u32)kDspRingFrames) dsp->ringRead = dsp->ringWrite - kDspRingFrames;
}

void dsp_saveload(Dsp* dsp, SaveLoadInfo* stream) {
  static_assert(kDspStateBlockSize == 884 + 32768 + 12, "S-DSP block size");
  // One fixed block for every call (emulation thread only): state saves and
  // loads never allocate here.
  static u8 block[kDspStateBlockSize];
  DspBlockWalker pack{block, false, 0};
  dsp_walkBlock(dsp, pack);
  saveload_bytes(stream, block, kDspStateBlockSize);
  DspBlockWalker unpack{block, true, 0};
  dsp_walkBlock(dsp, unpack);
  dsp_sanitizeLoaded(dsp);
}

bool dsp_echoWrites(const Dsp* dsp, u16 address, u32 length) {
  if (!dsp->echoWriteEnabled) return false;
  // Positions run on to the end of the buffer as it was when they started,
  // then wrap within the present length.
  u32 frames = dsp->echoPosition + dsp->echoCountdown;
  if (frames < dsp->echoLength) frames = dsp->echoLength;
  const u32 bytes = frames * 4;
  for (u32 k = 0; k < length; k++)
    if ((u16)(address + k - dsp->echoBase) < bytes) return true;
  return false;
}
