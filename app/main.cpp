// Process entry: hands the game's descriptor to the desktop host.
#include "game/desktop_game_host.h"
#include "host/startup/desktop_host.h"

int main(int argc, char** argv) { return velmora_desktop_main(&kGameHost, argc, argv); }
