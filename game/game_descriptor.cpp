// Brazenwing's descriptor for the desktop host and its game-info record for
// the runtime.
#include "game/desktop_game_host.h"
#include "game/game_frame.h"
#include "game/game_state.h"
#include "runtime/core/rtl_game.h"

const RtlGameInfo kGameInfo = {
    "brazenwingvesk",
    nullptr,
    GameRunFrameSlot,
    GameDrawPpuFrame,
    nullptr,
    "save",
    VeskStateSaveExtra,
    VeskStateLoadExtra,
    VeskStateLoaded,
    GameSessionReset,
    VeskHardwareReset,
    0,
    0,
    VeskExecStateBound,
    VeskExecStateSave,
    VeskExecStateLoad,
    nullptr,
    nullptr,
    nullptr,
};

// The US release's digests come from a dump of that ROM, which this tree does
// not hold; while rom_sha256 and rom_crc32 are absent the identity is unknown
// and every ROM the player names is accepted.
const DesktopGameHost kGameHost = {
    .display_name = "Brazenwing",
    .window_title = "Brazenwing",
    .launcher_title = nullptr,
    .region = "USA",
    .rom_file_name = "Brazenwing (USA).sfc",
    .rom_sha256 = nullptr,
    .rom_crc32 = nullptr,
    .game_id = "brazenwingvesk-usa",
    .build_version = "0.3.0",
    .sram_path = "saves/save.srm",
    .game_info = &kGameInfo,
    .player_count = 2,
    .rewind_keys = 1,
    .rewind_depth_default = 100,
    .rewind_interval_default = 15,
};
