/* The launcher as a game host sees it: one call that runs the launcher (or
 * settles a netplay match handed over at start-up) and hands back the edited
 * settings, the ROM to start and a result code. Everything the host passes or
 * gets back is a plain record; this header is read by C and C++ alike. */
#ifndef RECOMP_LAUNCHER_H
#define RECOMP_LAUNCHER_H
#include <stddef.h>
#include <stdint.h>

#include "launcher/model/launcher_netplay_table.h"
#include "launcher/model/launcher_records.h"
#include "mods/launcher_mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t RecompLauncherRunResult;
enum {
  kLauncherLaunch = 0,    /* start the game; the output buffer holds its ROM */
  kLauncherQuit = 1,      /* the player quit, or the netplay handoff failed */
  kLauncherNoWindow = 2,  /* no launcher was shown; go on without it */
  kLauncherRelaunch = 3,  /* start the rebuilt executable instead */
};

/* Runs one launcher. Any of title, settings, desc, rom and out_rom may be
 * null; `directory` is not used. */
RecompLauncherRunResult recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                                                   const RecompLauncherCGameDesc* desc, const char* directory,
                                                   const char* rom, char* out_rom, size_t out_size);
/* Set around the in-game launcher: closing the window then keeps SDL running. */
void recomp_launcher_set_preserve_sdl(int preserve);
/* After result 3: the executable to start. 0 when there is none. */
int recomp_launcher_relaunch_exe(char* buffer, size_t size);
/* After result 3: 1 when the window was closed while the step that asked for
 * the relaunch ran. The step's work is to be finished (a rebuild built), but
 * nothing is to be started for the player, who asked to close. */
int recomp_launcher_relaunch_closes(void);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* RECOMP_LAUNCHER_H */
