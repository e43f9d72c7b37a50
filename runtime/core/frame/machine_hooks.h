// Connects the machine's upcalls (APU ports, $4212 clock sync, diagnostics,
// state-stream failure) to the runtime core. Called when a machine is built.
#pragma once

void rtl_install_machine_hooks();
