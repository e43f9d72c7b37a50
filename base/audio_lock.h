// The process-wide recursive audio lock shared by the emulation and the host's
// audio thread. Each thread keeps its own nesting depth; the outermost unlock
// of a thread marked as producing a paced frame applies back-pressure once the
// host has installed the ring occupancy query (see audio_lock_set_backlog_fn).
#pragma once
#include "base/types.h"

void RtlApuLock();
void RtlApuUnlock();

// Depth of the calling thread's lock nesting.
int rtl_apu_lock_depth();

// Marks the calling thread as the producer of a paced frame (back-pressure applies).
void rtl_apu_set_producer(bool producing);
bool rtl_apu_producer();

// Queued stereo frames in the S-DSP output ring; installed by the audio output stage.
typedef u32 (*AudioBacklogFn)();
void audio_lock_set_backlog_fn(AudioBacklogFn fn);

// Counted by the host's audio callback under the lock; the throttle watches it
// to notice a consumer that has stopped pulling.
void rtl_audio_note_callback();
u64 rtl_audio_callback_count();
