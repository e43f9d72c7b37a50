// Process entry of the interpreted host: the game's descriptor with the
// interpreted game entry (see interp_game.h).
#include "app/interp_game.h"
#include "host/startup/desktop_host.h"

int main(int argc, char** argv) { return velmora_desktop_main(interp_game_host(), argc, argv); }
