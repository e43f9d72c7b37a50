// This system's setup build as the code-generation host describes it to the
// launcher (texts and switches; the jobs are the test's own fakes).
#pragma once
#include "launcher/model/launcher_records.h"

// The four jobs a test lends to the launcher. They are plain function pointers without state of
// their own, and SetupJobs{} leaves all four null for a test that runs no job.
struct SetupJobs {
  int (*toolchain_is_ready)(void);
  int (*ensure_toolchain)(int mode, const char* zip_path, char* message, int message_size,
                          RecompLauncherProgressFn progress, void* context);
  RecompLauncherJobFn prepare_generate;
  RecompLauncherJobFn rebuild_game;
};

// Fills in the setup fields and nothing else: the title, the system label and the media fields
// stay as the caller has them.
inline void describe_setup_build(RecompLauncherCGameDesc* d, const SetupJobs& jobs) {
  d->setup_enabled = 1;
  d->setup_required = 1;
  d->setup_requires_prepare = 1;
  d->toolchain_step = 1;
  d->toolchain_is_ready = jobs.toolchain_is_ready;
  d->ensure_toolchain = jobs.ensure_toolchain;
  d->prepare_generate = jobs.prepare_generate;
  d->prepare_uses_rom = 1;
  d->prepare_step_title = "Generate C sources & rebuild";
  d->prepare_progress_text = "Generating sources\u2026";
  d->prepare_done_text = "Sources ready \u2014 building\u2026";
  d->prepare_label = "Generate & rebuild\u2026";
  d->prepare_help =
      "Regenerates sources with the local velmora SDK, then quits and rebuilds via a helper so the running "
      "executable is never replaced while it runs. You must legally own this ROM.";
  d->rebuild_game = jobs.rebuild_game;
  // With this and the next switch set, one click leads from generating through the rebuild to the
  // relaunch.
  d->rebuild_after_prepare = 1;
  d->relaunch_after_rebuild = 1;
  d->rebuild_progress_text = "Scheduling rebuild\u2026";
}
