// The audio libraries the host decodes music with (libvorbisfile, libmpg123,
// libFLAC) must decode the build-time fixtures, and an SDL audio stream on
// the dummy driver must take the decoded PCM and consume it in real time.
#include <gtest/gtest.h>

#include <FLAC/stream_decoder.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "sdl_env.h"

namespace {

// Each decoder turns a fixture path into interleaved 16-bit PCM plus its rate and channel count,
// and reports failure by leaving samples empty instead of throwing. The parameterised test runs
// the three decoders through one set of checks on length, zero crossings and peak, so they are
// interchangeable behind a function pointer. The last test reuses the FLAC path as the source for
// an SDL stream, then polls the queue until half of it is gone.
struct Pcm {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved
  // A failed decode can leave channels at 0, so the division is guarded. One second of stereo
  // holds 88200 samples, which gives 44100 frames.
  size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

std::string fixture(const char *name) { return std::string(VELMORA_AUDIO_FIXTURE_DIR) + "/" + name; }

Pcm decodeVorbis(const std::string &path) {
  Pcm pcm;
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) return pcm;
  pcm.channels = ov_info(&vf, -1)->channels;
  pcm.rate = int(ov_info(&vf, -1)->rate);
  int16_t buf[4096];
  int link = 0;
  long got;
  // The arguments ask for little-endian, 2-byte, signed samples. The result counts bytes, not
  // samples: 4096 bytes add 2048 samples, or 1024 stereo frames.
  while ((got = ov_read(&vf, reinterpret_cast<char *>(buf), sizeof buf, 0, 2, 1, &link)) > 0)
    pcm.samples.insert(pcm.samples.end(), buf, buf + got / 2);
  // Zero is the normal end and a negative value an error. Dropping the partial PCM makes the
  // caller's empty check catch it.
  if (got < 0) pcm.samples.clear();
  ov_clear(&vf);
  return pcm;
}

Pcm decodeMp3(const std::string &path) {
  Pcm pcm;
  int err = MPG123_OK;
  mpg123_handle *h = mpg123_new(nullptr, &err);
  if (!h) return pcm;
  mpg123_param(h, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  // Clearing the accepted formats leaves just the one added next, so the int16_t cast in the read
  // loop holds.
  mpg123_format_none(h);
  mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_open(h, path.c_str()) == MPG123_OK && mpg123_getformat(h, &rate, &channels, &encoding) == MPG123_OK) {
    pcm.rate = int(rate);
    pcm.channels = channels;
    unsigned char buf[16384];
    size_t done = 0;
    int rc;
    do {
      rc = mpg123_read(h, buf, sizeof buf, &done);
      const int16_t *s = reinterpret_cast<const int16_t *>(buf);
      // Append before looking at rc, since the call that returns MPG123_DONE may still deliver
      // bytes.
      pcm.samples.insert(pcm.samples.end(), s, s + done / 2);
    } while (rc == MPG123_OK);
    if (rc != MPG123_DONE) pcm.samples.clear();
    mpg123_close(h);
  }
  mpg123_delete(h);
  return pcm;
}

FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                         const FLAC__int32 *const buffer[], void *user) {
  Pcm &pcm = *static_cast<Pcm *>(user);
  // Scales wider samples down to 16 bits: 24-bit input shifts by 8, 16-bit by 0. The stream must
  // have at least 16 bits per sample. libFLAC hands over one buffer per channel, which the loops
  // interleave.
  unsigned shift = frame->header.bits_per_sample - 16;
  pcm.rate = int(frame->header.sample_rate);
  pcm.channels = int(frame->header.channels);
  for (unsigned i = 0; i < frame->header.blocksize; i++)
    for (unsigned ch = 0; ch < frame->header.channels; ch++)
      pcm.samples.push_back(int16_t(buffer[ch][i] >> shift));
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void flacError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *user) {
  static_cast<Pcm *>(user)->rate = -1;
}

Pcm decodeFlac(const std::string &path) {
  Pcm pcm;
  FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
  if (!d) return pcm;
  // The decoder calls flacWrite for each decoded frame with &pcm as user data, so pcm must outlive
  // the decoder.
  if (FLAC__stream_decoder_init_file(d, path.c_str(), flacWrite, nullptr, flacError, &pcm) ==
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    if (!FLAC__stream_decoder_process_until_end_of_stream(d)) pcm.samples.clear();
    FLAC__stream_decoder_finish(d);
  }
  FLAC__stream_decoder_delete(d);
  return pcm;
}

struct DecoderCase {
  const char *name;
  const char *file;
  Pcm (*decode)(const std::string &);
  size_t frame_slack;  // lossy codecs may pad or trim up to one codec frame
};

// GoogleTest finds this by its exact name and signature and uses it to show the parameter.
void PrintTo(const DecoderCase &c, std::ostream *os) { *os << c.file; }

class AudioDecoder : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(AudioDecoder, DecodesOneSecondOf440HzTone) {
  const DecoderCase &c = GetParam();
  Pcm pcm = c.decode(fixture(c.file));
  ASSERT_FALSE(pcm.samples.empty()) << "no PCM from " << fixture(c.file);
  EXPECT_EQ(pcm.rate, 44100);
  EXPECT_EQ(pcm.channels, 2);
  size_t frames = pcm.frames();
  // Slack is added to frames because subtracting from an unsigned count could wrap. MP3 may have
  // 42948 to 45252 frames; the others need exactly 44100.
  EXPECT_GE(frames + c.frame_slack, 44100u);
  EXPECT_LE(frames, 44100u + c.frame_slack);

  // A 440 Hz sine crosses zero 880 times a second; the -6 dB peak is ~16400.
  int crossings = 0, peak = 0;
  // Reads the left channel only, at even indexes. Zero counts as non-negative, so -5, 0, 5 is one
  // crossing, not two.
  for (size_t i = 1; i < frames; i++) {
    int16_t a = pcm.samples[(i - 1) * 2], b = pcm.samples[i * 2];
    if ((a < 0) != (b < 0)) crossings++;
    peak = std::max(peak, std::abs(int(b)));
  }
  EXPECT_NEAR(crossings, 880, 10);
  EXPECT_NEAR(peak, 16422, 1500);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AudioDecoder,
                         ::testing::Values(DecoderCase{"Vorbis", "tone.ogg", decodeVorbis, 0},
                                           DecoderCase{"Mp3", "tone.mp3", decodeMp3, 1152},
                                           DecoderCase{"Flac", "tone.flac", decodeFlac, 0}),
                         [](const ::testing::TestParamInfo<DecoderCase> &info) { return info.param.name; });

TEST(DepsAudio, SdlStreamConsumesDecodedPcm) {
  Pcm pcm = decodeFlac(fixture("tone.flac"));
  ASSERT_EQ(pcm.frames(), 44100u);

  // Must precede SDL_Init, which picks the driver from the hints.
  deps_useHeadlessDrivers();
  ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
  SDL_AudioSpec format{SDL_AUDIO_S16, 2, 44100};
  SDL_AudioStream *stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr);
  ASSERT_NE(stream, nullptr) << SDL_GetError();
  int bytes = int(pcm.samples.size() * sizeof(int16_t));
  ASSERT_TRUE(SDL_PutAudioStreamData(stream, pcm.samples.data(), bytes)) << SDL_GetError();
  int before = SDL_GetAudioStreamQueued(stream);
  EXPECT_EQ(before, bytes);

  // Device streams start paused; once resumed the device pulls in real time.
  ASSERT_TRUE(SDL_ResumeAudioStreamDevice(stream)) << SDL_GetError();
  int after = before;
  // Polls every 20 ms for at most 3 seconds. Half of 176400 bytes is 88200, about 0.5 seconds of
  // sound, so a working device ends the loop early.
  for (int waited = 0; waited < 3000 && after > before / 2; waited += 20) {
    SDL_Delay(20);
    after = SDL_GetAudioStreamQueued(stream);
  }
  EXPECT_LE(after, before / 2) << "driver " << SDL_GetCurrentAudioDriver() << " consumed too little";

  SDL_DestroyAudioStream(stream);
  SDL_Quit();
}

}  // namespace
