// Listing, choosing, decoding jobs and filling the stream for custom music.
#include "game/music_track.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Intro files are refused first, so "a.intro.ogg" is not listed as a piece of its own. The length
// test demands a character before the dot: ".mp3" has length 4, not more than 3 + 1, and is
// refused.
bool MusicPlayableName(const char* name) {
  if (strstr(name, ".intro.")) return false;
  struct Kind {
    const char* ext;
    bool (*available)();
  };
  // A null `available` marks a format accepted without asking; the others count as playable only
  // while their decoder reports itself present.
  static const Kind kKinds[] = {{"pcm", nullptr},
                                {"wav", nullptr},
                                {"mp3", MusicDecoderMp3Available},
                                {"ogg", MusicDecoderOggAvailable},
                                {"flac", MusicDecoderFlacAvailable}};
  size_t length = strlen(name);
  for (const Kind& kind : kKinds)
    if (length > strlen(kind.ext) + 1 && MusicHasExtension(name, kind.ext))
      return !kind.available || kind.available();
  return false;
}

// Digits have no numeric meaning here: "10.ogg" sorts before "2.ogg", and capitals come before
// small letters.
int CmpNames(const std::string& a, const std::string& b) { return strcmp(a.c_str(), b.c_str()); }

std::vector<std::string> ListTracks(const char* folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder);
  // A folder that can't be opened gives the same empty list as one without playable files.
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    if (names.size() >= kMusicListLimit) break;
    if (!MusicPlayableName(entry->d_name)) continue;
    std::string path = std::string(folder) + "/" + entry->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return CmpNames(a, b) < 0; });
  return names;
}

int MusicChooseFile(int n, int slot, bool random, int* next_index, int* last_index, std::mt19937& rng) {
  int index = 0;
  if (n > 1) {
    if (random) {
      std::uniform_int_distribution<int> pick(0, n - 1);
      // Redraws so that the slot's previous file is not picked twice running. The loop can end
      // only because n is at least 2 here.
      do index = pick(rng);
      while (index == last_index[slot]);
    } else {
      // The stored index can equal n, or lie beyond it once the folder has shrunk. With n = 3, 5
      // gives 2, and -1 gives 2 too.
      index = (next_index[slot] % n + n) % n;
    }
  }
  // Both modes update both arrays, so switching modes carries on from the file last chosen.
  next_index[slot] = index + 1;
  last_index[slot] = index;
  return index;
}

double MusicMatchLoudness(MusicTrack* track) {
  size_t n = (size_t)track->frames * track->channels;
  if (n == 0 || !track->samples) return 0.0;
  int peak = 1;
  double sum = 0.0;
  for (size_t i = 0; i < n; i++) {
    int s = track->samples[i];
    peak = std::max(peak, std::abs(s));
    sum += (double)s * s;
  }
  double rms = std::sqrt(sum / (double)n) / 32768.0;
  // Near-silent audio is left untouched, which also keeps the division below away from zero.
  if (rms < 0.000001) return 0.0;
  // The boost stops at 4, about +12 dB, and the peak may lower it further: a peak of 20000 at gain
  // 4 would reach 80000, so the gain becomes 1.6.
  double gain = std::min(4.0, 0.08912509381337455 / rms);
  if (gain * peak > 32000.0) gain = 32000.0 / peak;
  // 16.16 fixed point, rounded: gain 1.6 becomes 104858, and 20000 * 104858 >> 16 is 32000.
  i64 m = (i64)(65536.0 * gain + 0.5);
  for (size_t i = 0; i < n; i++) {
    i64 v = ((i64)track->samples[i] * m) >> 16;
    track->samples[i] = (i16)std::clamp<i64>(v, -32768, 32767);
  }
  return 20.0 * std::log10(gain);
}

// Strips folder, extension, ".loop" and a trailing bracketed tag in that order, since each ending
// shows only once the one after it is gone: "x/Boss [v2].loop.ogg" becomes "Boss". A name that is
// nothing but a tag, such as "[v2]", is kept.
void MusicDisplayName(const char* path, char* name, size_t size) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  char text[160];
  snprintf(text, sizeof text, "%s", base);
  if (char* dot = strrchr(text, '.')) *dot = '\0';
  size_t length = strlen(text);
  if (length >= 6 && strcmp(text + length - 5, ".loop") == 0) text[length -= 5] = '\0';
  if (length > 0 && text[length - 1] == ']') {
    char* bracket = strrchr(text, '[');
    if (bracket && bracket != text) {
      char* end = bracket;
      while (end > text && (end[-1] == ' ' || end[-1] == '\t')) end--;
      if (end > text) *end = '\0';
    }
  }
  snprintf(name, size, "%s", text);
}

bool MusicJoinIntro(MusicTrack* track, MusicTrack* intro) {
  bool joined = false;
  if (intro->samples && intro->rate == track->rate && intro->channels == track->channels &&
      (u64)intro->frames + track->frames <= 0xFFFFFFFFull &&
      (u64)intro->frames + track->loop_start <= 0xFFFFFFFFull) {
    size_t ch = track->channels;
    i16* both = (i16*)malloc(((size_t)intro->frames + track->frames) * ch * sizeof(i16));
    if (both) {
      memcpy(both, intro->samples, (size_t)intro->frames * ch * sizeof(i16));
      memcpy(both + (size_t)intro->frames * ch, track->samples, (size_t)track->frames * ch * sizeof(i16));
      free(track->samples);
      track->samples = both;
      // The loop point moves with the samples, so the intro is heard once: with 1000 intro frames,
      // a loop start of 200 becomes 1200.
      track->loop_start += intro->frames;
      track->frames += intro->frames;
      joined = true;
    }
  }
  MusicReleaseTrack(intro);
  return joined;
}

void MusicDecodeJob(MusicJob* job) {
  auto start = std::chrono::steady_clock::now();
  job->success = DecodeFile(job->path, &job->track);
  if (job->success) {
    if (job->intro_path[0]) {
      MusicTrack intro;
      // A failed intro does not fail the job; the piece then plays without it. Joining precedes
      // levelling so that intro and piece share one gain.
      if (DecodeFile(job->intro_path, &intro)) MusicJoinIntro(&job->track, &intro);
    }
    job->gain_db = job->loudness ? MusicMatchLoudness(&job->track) : 0.0;
    MusicDisplayName(job->path, job->track.name, sizeof job->track.name);
    snprintf(job->track.path, sizeof job->track.path, "%s", job->path);
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  job->decode_ms = (u32)std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// Copies runs up to the track's end, wrapping to `loop_start` as often as the request needs. A
// count below `frames` means that the track ended or its fade finished.
int TrackFill(void* context, i16* out, size_t frames) {
  MusicTrack* t = static_cast<MusicTrack*>(context);
  size_t written = 0;
  while (written < frames) {
    if (t->position >= t->frames) {
      if (t->frames == 0 || !t->loop) {
        t->ended = true;
        break;
      }
      t->position = t->loop_start;
      // Without this check a loop start at or past the end would give empty runs and spin forever.
      if (t->loop_start >= t->frames) {
        t->ended = true;
        break;
      }
    }
    size_t n = std::min<size_t>(t->frames - t->position, frames - written);
    size_t ch = t->channels;
    i16* dest = out + written * ch;
    memcpy(dest, t->samples + (size_t)t->position * ch, n * ch * sizeof(i16));
    if (t->fade_length) {
      size_t faded = std::min<size_t>(n, t->fade_remaining);
      for (size_t k = 0; k < faded; k++) {
        // The factor falls linearly from 65536, full level: with a `fade_length` of 1000 and 500
        // frames remaining it is 32768, half level.
        i64 factor = (i64)(t->fade_remaining - k) * 65536 / t->fade_length;
        for (size_t c = 0; c < ch; c++) dest[k * ch + c] = (i16)(((i64)dest[k * ch + c] * factor) >> 16);
      }
      t->fade_remaining -= (u32)faded;
      // Frames copied beyond the fade's end are not counted in the result, and later calls return
      // 0 because nothing remains of the fade.
      if (t->fade_remaining == 0) {
        t->fade_done = true;
        t->position += (u32)faded;
        written += faded;
        break;
      }
    }
    t->position += (u32)n;
    written += n;
  }
  return (int)written;
}

void MusicReleaseTrack(MusicTrack* track) {
  free(track->samples);
  // Clearing nulls the sample pointer, so releasing the same track again does no harm.
  memset(track, 0, sizeof *track);
}
