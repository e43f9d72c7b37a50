// Observers of the CPU-APU ports: read observers may replace a value the CPU
// reads; write observers see every CPU port write and may take it.
#include "runtime/core/audio/audio_out.h"

enum { kMaxObservers = 8 };

static ApuPortWriteObserver s_apu_port_observers[kMaxObservers];
static int s_apu_port_observer_count;
static ApuPortReadObserver s_apu_read_observers[kMaxObservers];
static int s_apu_read_observer_count;

// Adding a function that is already listed succeeds without a second entry, so one removal takes
// it out. Null, or a new function when the list is full, returns 0 and changes nothing.
template <class F>
static int observer_add(F* list, int* count, F fn) {
  if (!fn) return 0;
  for (int i = 0; i < *count; i++)
    if (list[i] == fn) return 1;
  if (*count >= kMaxObservers) return 0;
  list[(*count)++] = fn;
  return 1;
}

template <class F>
static void observer_remove(F* list, int* count, F fn) {
  for (int i = 0; i < *count; i++) {
    if (list[i] != fn) continue;
    // Shifting the rest down keeps the order of registration, which decides which read observer is
    // asked first.
    for (int j = i + 1; j < *count; j++) list[j - 1] = list[j];
    list[--*count] = nullptr;
    return;
  }
}

int RtlAddApuPortReadObserver(ApuPortReadObserver o) {
  return observer_add(s_apu_read_observers, &s_apu_read_observer_count, o);
}
void RtlRemoveApuPortReadObserver(ApuPortReadObserver o) {
  observer_remove(s_apu_read_observers, &s_apu_read_observer_count, o);
}
int RtlAddApuPortObserver(ApuPortWriteObserver o) {
  return observer_add(s_apu_port_observers, &s_apu_port_observer_count, o);
}
void RtlRemoveApuPortObserver(ApuPortWriteObserver o) {
  observer_remove(s_apu_port_observers, &s_apu_port_observer_count, o);
}

bool rtl_apu_port_has_read_observers() { return s_apu_read_observer_count > 0; }

u8 rtl_apu_port_observers_read(u32 address, u8 value) {
  u8 v = value;
  // The first observer to return nonzero ends the walk. Each one gets the value as the previous
  // ones left it.
  for (int i = 0; i < s_apu_read_observer_count; i++)
    if (s_apu_read_observers[i](address, &v)) break;
  return v;
}

int rtl_apu_port_observers_filter(u32 a, u32 b) {
  int taken = 0;
  // Unlike reads, a taken write does not stop the walk: later observers still see it, and one
  // taker is enough for a result of 1.
  for (int i = 0; i < s_apu_port_observer_count; i++)
    if (s_apu_port_observers[i] && s_apu_port_observers[i](a, b)) taken = 1;
  return taken;
}

void RtlNetplayAudioReset() {}
