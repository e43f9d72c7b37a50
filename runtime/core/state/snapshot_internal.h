// Pieces of the snapshot loader shared with rollback loads.
#pragma once
#include "base/types.h"

// Keeps a complete copy of the running game (snapshot image, execution record,
// pending execution state, stream version, E flag, HDMA pending-init mask) so
// that a failed load can be undone. False when no copy could be made.
bool snapshot_undo_take();
// Puts the copy back; with apply_exec_record also the execution record (for a
// load that already ran its closing steps).
void snapshot_undo_restore(bool apply_exec_record);

// Guard and header checks, then the load with its closing steps. Rollback
// loads pass bump_generation false (they are not new generations, and the
// sound output plays on without a restart) and take their own undo point
// (take_undo false). `accept`, when given, judges the loaded machine before
// the load's closing steps run: false puts the undo point back (with its
// execution record), as if nothing had been loaded.
bool snapshot_load_image(const void* data, size_t size, bool bump_generation, bool take_undo,
                         bool (*accept)() = nullptr);
