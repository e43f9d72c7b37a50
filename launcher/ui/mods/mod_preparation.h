// Committing the selected mods before the game starts. A provider may commit
// in one blocking call (this game's mods runtime does), or offer a separate
// preparation step: then the launcher asks it while idle and again at PLAY
// whether anything needs committing, and runs the commit on a worker thread
// while the frame loop shows a "Preparing game" window. The frame loop owns
// one preparation for its whole run; PLAY reaches it through s_launch_commit.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "mods/launcher_mod_provider.h"

struct LauncherModel;

// Results of prepare_if_changed, launch, request and queue.
enum {
  kModPrepNothing = 0,  // nothing to do
  kModPrepReady = 1,    // launch may proceed
  kModPrepQueued = 2,   // a commit was queued; its success launches
  kModPrepFailed = 3,   // text in error_text, else in the job's error_text
};

// The worker side: one commit on its own thread. The UI thread reads only
// `done` while the worker runs, and the rest after joining.
struct LauncherModCommitJob {
  std::thread thread;
  std::atomic<bool> done{false};  // the worker finished, or could not start
  bool running = false;           // queued or in progress
  bool start_pending = false;     // queued; the owner calls start this frame
  bool success = false;
  int (*commit)(void* user_data, const char* rom_path) = nullptr;
  const char* (*error)(void* user_data) = nullptr;
  void* user_data = nullptr;
  std::string rom_path;
  char error_text[1024] = "";

  LauncherModCommitJob() = default;
  LauncherModCommitJob(const LauncherModCommitJob&) = delete;
  LauncherModCommitJob& operator=(const LauncherModCommitJob&) = delete;
  ~LauncherModCommitJob();

  // Starts the worker when a commit is queued. A thread that cannot be made
  // finishes the job at once as a failure.
  void start();
  // Joins a started worker.
  void join();
};

struct LauncherModPreparation {
  LauncherModCommitJob job;
  const RecompLauncherCModProvider* last_provider = nullptr;
  std::string last_rom_path;
  uintptr_t last_state_token = 0;
  bool prepared = false;             // the three last_ fields are valid
  bool launch_after_commit = false;  // the queued commit was asked for by PLAY
  bool failed = false;               // the last preparation raised; not retried for the same provider and ROM
  char error_text[1024] = "";
  bool close_when_done = false;  // the window was closed while a commit ran

  // The idle check, while nothing else happens in the launcher.
  int prepare_if_changed(const RecompLauncherCModProvider* provider, bool in_game, const char* rom_path);
  // The PLAY step.
  int launch(const RecompLauncherCModProvider* provider, bool in_game, const char* rom_path);
  // Asks the provider's preparation and queues a commit when it needs one.
  int request(const RecompLauncherCModProvider* provider, const char* rom_path, bool launch);
  // Fills the job for the worker.
  int queue(const RecompLauncherCModProvider* provider, const char* rom_path, bool launch);

  // The failure text to show: this object's, else the job's.
  const char* failure_text() const;
};

// The frame loop's preparation while it runs; null otherwise.
extern LauncherModPreparation* s_launch_commit;

// The text shown when a mods operation fails without saying why.
extern const char kModOperationFailed[];

// Puts a failure text into the model's error line and opens the Mods page.
void mod_preparation_show_failure(LauncherModel* m, const char* text);
