// Brazenwing's descriptor for the desktop host and its game-info record for
// the runtime.
#include "game/desktop_game_host.h"
#include "game/game_frame.h"
#include "game/game_state.h"
#include "runtime/core/frame/rtl_game.h"

const RtlGameInfo kGameInfo = {
    .id = "brazenwingvesk",
    .reserved1 = nullptr,
    .run_frame = GameRunFrameSlot,
    .draw_ppu_frame = GameDrawPpuFrame,
    .reserved2 = nullptr,
    .save_stem = "save",
    .state_save_extra = VeskStateSaveExtra,
    .state_load_extra = VeskStateLoadExtra,
    .state_loaded = VeskStateLoaded,
    .session_reset = GameSessionReset,
    .hardware_reset = VeskHardwareReset,
    .coverage_default = 0,
    .min_state_version = 0,
    .exec_state_bound = VeskExecStateBound,
    .exec_state_save = VeskExecStateSave,
    .exec_state_load = VeskExecStateLoad,
    // States are tagged with the ROM's identity once the program entry has
    // set it, so that a state of another ROM is refused.
    .guard_identity = VeskStateIdentity,
    .load_check = nullptr,
    .save_allowed = nullptr,
};

// The US release's digests come from a dump of that ROM, which this tree does
// not hold: they are build settings (BRAZENWING_ROM_SHA256, _CRC32), empty by
// default. While they are empty the identity is unknown, every ROM the player
// names is accepted, and the mods runtime targets the loaded ROM's own.
#ifndef BRAZENWING_ROM_SHA256
#define BRAZENWING_ROM_SHA256 ""
#endif
#ifndef BRAZENWING_ROM_CRC32
#define BRAZENWING_ROM_CRC32 ""
#endif
const DesktopGameHost kGameHost = {
    .display_name = "Brazenwing",
    .window_title = "Brazenwing",
    .launcher_title = nullptr,
    .region = "USA",
    .rom_file_name = "Brazenwing (USA).sfc",
    .rom_sha256 = BRAZENWING_ROM_SHA256,
    .rom_crc32 = BRAZENWING_ROM_CRC32,
    .game_id = "brazenwingvesk-usa",
    .build_version = "0.3.0",
    .sram_path = "saves/save.srm",
    .game_info = &kGameInfo,
    .player_count = 2,
    .shader_option = 1,
    .rewind_keys = 1,
    .rewind_depth_default = 100,
    .rewind_interval_default = 15,
};
