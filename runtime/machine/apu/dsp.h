// S-DSP: eight BRR voices with gaussian interpolation, ADSR/GAIN envelopes,
// noise, pitch modulation, echo with an 8-tap FIR, and the output ring of
// stereo frames that the host's audio thread drains. One dsp_cycle makes one
// 32 kHz output frame.
#pragma once
#include "base/saveload.h"
#include "base/types.h"

struct DspShadow;

struct DspVoice {
  u16 pitch;             // 14 bits
  u16 pitchPhase;        // 4.12 position inside the current 16-sample block
  bool pitchModEnabled;
  i16 brrSamples[19];    // 0-2: tail of the previous block, 3-18: current block
  u8 sourceNumber;
  u16 brrAddress;        // next BRR byte in audio RAM
  u8 brrEndFlags;        // end (bit 0) and loop (bit 1) of the current block
  i16 brrHistory1, brrHistory2;
  bool noiseEnabled;
  u16 attackPeriod, decayPeriod, sustainPeriod, gainPeriod;
  u16 envelopeTimer;     // kept in the stored state; the steps follow Dsp::rateCounter
  u8 envelopeState;      // 0 attack, 1 decay, 2 sustain, 4 release
  u16 sustainLevel;      // (SL + 1) * 256, kept in the stored state; the decay compares SL itself
  bool gainEnabled;
  u8 gainMode;           // 0 lin dec, 1 exp dec, 2 lin inc, 3 bent inc
  bool gainDirect;
  u16 gainDirectLevel;
  u16 envelopeLevel;     // 0..$7FF
  bool keyOnPending;
  bool keyOffHeld;
  i16 output;            // this frame's enveloped sample
  i8 volumeLeft, volumeRight;
  bool echoEnabled;
  // Samples left of the key-on delay: the voice is silent while it runs and
  // starts its first block when it ends (0 when not keying on).
  u8 keyOnDelay;
  // The level the envelope worked out the sample before was $600 or more
  // (or below 0): the bent increase then steps by 8.
  bool bentSlow;
};

enum { kDspRingFrames = 8192, kDspRingMask = kDspRingFrames - 1 };
enum { kDspStateBlockSize = 33664 };

struct DspFrame {
  i16 left, right;
};

struct Dsp {
  u8* audioRam;  // borrowed from the Apu
  DspShadow* shadow;
  u8 registers[128];
  DspVoice voices[8];
  u16 directoryBase;
  bool keyPollPhase;
  bool muted;
  bool softReset;
  i8 mainVolumeLeft, mainVolumeRight;
  i16 noiseLevel;
  u16 noisePeriod;
  u16 noiseTimer;  // kept in the stored state; the steps follow rateCounter
  bool echoWriteEnabled;
  i8 echoVolumeLeft, echoVolumeRight;
  i8 echoFeedback;
  u16 echoBase;
  u16 echoLength;     // in 4-byte frames; 1 when EDL is 0
  u16 echoCountdown;
  u16 echoPosition;
  u8 firPosition;     // 0..7
  i8 firCoefficients[8];
  i16 firHistoryLeft[8], firHistoryRight[8];
  DspFrame outputRing[kDspRingFrames];
  u32 ringWrite;  // free-running frames produced
  u32 ringRead;   // free-running frames consumed
  // The rate counter every envelope and the noise step by: it counts down
  // once a frame through $77FF..0, and a period fires on the frames where it
  // meets the period's own offset (so the voices with one rate step together).
  u16 rateCounter;
  // KON and KOFF written after the present frame's key poll (see
  // dsp_writeKeysLate): bit 0 KON, bit 1 KOFF waiting, with their values.
  // They reach the voices once the frame is done.
  u8 lateKeys;
  u8 lateKeyOn, lateKeyOff;
  // Not part of the stored state: while set, a state load leaves the output
  // ring and its counters as they are (see dsp_output_ring_keep_on_load),
  // and a state save writes them as a blank ring (dsp_output_ring_blank_on_save).
  bool keepRingOnLoad;
  bool blankRingOnSave;
};

// Copy of the output ring used by rollback: 32,776 bytes as a byte image.
struct DspOutputRing {
  DspFrame frames[kDspRingFrames];
  u32 ringWrite;
  u32 ringRead;
};

Dsp* dsp_init(u8* audioRam);
void dsp_free(Dsp* dsp);
void dsp_reset(Dsp* dsp);
u8 dsp_read(Dsp* dsp, u8 address);
void dsp_write(Dsp* dsp, u8 address, u8 value);
// The chip polls KON and KOFF two cycles before the end of a frame: a write
// of either made later than that (in the frame's last two cycles) is read by
// the register file at once but reaches the voices only after the coming
// frame. Other registers go as dsp_write.
enum { kDspKeyPollLead = 2 };
void dsp_writeKeysLate(Dsp* dsp, u8 address, u8 value);
void dsp_cycle(Dsp* dsp);
// `count` frames, as that many dsp_cycle calls with nothing in between.
void dsp_runFrames(Dsp* dsp, u64 count);
// True when the echo writes of the coming frames, as the registers stand,
// could reach a byte of audio RAM in [address, address + length).
bool dsp_echoWrites(const Dsp* dsp, u16 address, u32 length);
void dsp_saveload(Dsp* dsp, SaveLoadInfo* stream);
int dsp_set_declick(int on);
i16 dsp_getSample(Dsp* dsp, int voice, int index, int offset);

// Consumer side (audio thread and timeline, under the audio lock).
u32 dsp_available(Dsp* dsp);
void dsp_peek(Dsp* dsp, u32 offset, i16* left, i16* right);
void dsp_advance(Dsp* dsp, u32 n);
int dsp_getSamples(Dsp* dsp, i16* destination, int count);
u32 dsp_trimSamples(Dsp* dsp, u32 keep);

// Producer cursor and rollback.
u32 dsp_output_ring_write(Dsp* dsp);
void dsp_output_ring_set_write(Dsp* dsp, u32 value);
void dsp_output_ring_save(Dsp* dsp, DspOutputRing* out);
void dsp_output_ring_restore(Dsp* dsp, const DspOutputRing* in);
// While on, dsp_saveload loading a state reads past the state's ring and
// counters and keeps the live ones: the ring is the audio thread's, which has
// played on past the moment the state was saved (a rollback to the frame just
// run), so the state's older read counter must never reach it.
void dsp_output_ring_keep_on_load(Dsp* dsp, bool on);
// While on, dsp_saveload saving a state writes an empty ring (silent frames,
// both counters 0) in place of the live one, which stays where it is for the
// audio thread.
void dsp_output_ring_blank_on_save(Dsp* dsp, bool on);

// Frames per envelope/noise step for rate 0..31 (0 = never).
extern const u32 rateValues[32];
// The S-DSP's gaussian interpolation table.
extern const u16 gaussValues[512];

