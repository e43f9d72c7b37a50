// The port-event log of the audio trace. The trace records nothing in this
// build, so the log is always empty.
#include "runtime/core/audio_trace.h"

int audio_trace_copy_port_events(AudioTracePortEvent*, int) { return 0; }
