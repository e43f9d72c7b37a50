// Developer timing of the launcher's start-up and shut-down stages, switched
// on by PSX_LAUNCHER_BOOT_TIMING or LNG_BOOT_TIMING.
#pragma once

// One "[boot-timing]" line on stderr with the time since the previous mark
// and since the first; nothing while timing is off.
void launcher_boot_timing_mark(const char* label);
