// The instruction set built again for the interpreter bridge's own runs, with
// the bridge's bus paths in place of the calls through the core's callbacks:
// the common accesses (work RAM and ROM pages, word accesses outside the
// register window) then cost no call. The run core installs exactly these
// paths as its core's callbacks, so both builds behave alike; this build runs
// only inside a run, which its paths take as given.
#include "runtime/core/bridge/interp_bridge_internal.h"

#define INTERP816_OWNER_BUILD 1
#define INTERP816_OPS_TABLE g_interp816_bridge_ops
#define INTERP816_INLINE [[gnu::always_inline]] static inline
#define INTERP816_BUS_READ8(c, addr) bridge_read((CpuState*)(c)->user, (addr), true)
#define INTERP816_BUS_WRITE8(c, addr, v) bridge_write((CpuState*)(c)->user, (addr), (v), true)
#define INTERP816_BUS_READ16(c, lo, hi, out) (*(out) = bridge_read_word_in_run((CpuState*)(c)->user, (lo), (hi)), true)
#define INTERP816_BUS_WRITE16(c, lo, hi, v, rmw) (bridge_write_word_in_run((CpuState*)(c)->user, (lo), (hi), (v), (rmw)), true)

#include "runtime/core/cpu/interp816_ops.cpp"
