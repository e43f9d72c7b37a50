// Native file pickers of the launcher.
#pragma once

// With LUMBRA_PICKER_SELFTEST on (set, not empty, not "0" nor "false"):
// opens one "Select game file" dialog, reports the outcome on stdout and
// answers true. False (and nothing shown) otherwise.
bool launcher_file_picker_selftest();
