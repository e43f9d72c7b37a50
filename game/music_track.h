// The pieces of custom music playback that need no mod state: the playable
// file rule, folder listing, the choice of a file, the decoding job (intro
// joining, loudness matching, display name) and the stream's fill function.
#pragma once
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "base/types.h"
#include "game/music_decode.h"

inline constexpr int kMusicSlotIndices = 15;  // fourteen folders and "any"
inline constexpr size_t kMusicListLimit = 256;

// One decoding job and, once finished, its result.
struct MusicJob {
  char path[1024];
  char intro_path[1024];  // empty: none
  int slot;
  int stage;
  u32 generation;
  bool loudness;
  bool success;
  double gain_db;
  u32 decode_ms;
  MusicTrack track;
};

// A directory entry name the mod would play (the entry is not a folder).
bool MusicPlayableName(const char* name);
// Byte-wise name order.
int CmpNames(const std::string& a, const std::string& b);
// The first 256 playable files of the folder in directory order, sorted.
std::vector<std::string> ListTracks(const char* folder);

// Index of the next file of a folder of `n` files listed for slot index
// `slot`; updates the slot's entries of `next_index` and `last_index`.
int MusicChooseFile(int n, int slot, bool random, int* next_index, int* last_index, std::mt19937& rng);

// Levels the samples to -21 dBFS rms (peak kept at or below 32000); returns
// the gain applied in dB.
double MusicMatchLoudness(MusicTrack* track);
// The caption text of a file path.
void MusicDisplayName(const char* path, char* name, size_t size);
// Puts `intro` in front of `track` when rate and channels agree; the intro's
// samples are released in every case. False leaves the track as it was.
bool MusicJoinIntro(MusicTrack* track, MusicTrack* intro);

// Decodes the job's file (and intro), levels it and names it. Does not touch
// the job state.
void MusicDecodeJob(MusicJob* job);

// The stream's pull function over a MusicTrack; runs under the audio lock.
int TrackFill(void* track, i16* out, size_t frames);
// Frees the track's samples and clears it.
void MusicReleaseTrack(MusicTrack* track);
