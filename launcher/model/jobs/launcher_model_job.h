// The launcher's worker job: long host operations (generate or prepare an
// image, rebuild, install the toolchain, FMV optimisation and timing, BIOS
// compilation) run one at a time on a detached worker thread so the launcher
// keeps drawing. The UI thread starts a job and polls it once per frame; the
// worker calls one host callback and writes only the job record, under
// g_prep_lock. Its result enters the model only through the poll.
//
// The job record and the lock are process-wide and never destroyed: a worker
// may outlive the launcher run (and the model) that started it, and even the
// process's exit handlers. The worker never reads the model: the starter
// copies the callback and every input into the record first.
#pragma once
#include <cstdint>
#include <mutex>

#include "launcher/model/launcher_records.h"

struct LauncherModel;

enum LauncherPrepJobKind {
  kPrepJobPrepare = 0,  // prepare a disc image or generate sources
  kPrepJobRebuild = 1,
  kPrepJobToolchain = 2,
  kPrepJobPgo = 3,
  kPrepJobFmvTiming = 4,
  kPrepJobBios = 5,
};

struct LauncherPrepJob {
  const void* model;  // the model the job belongs to (only compared); null once taken
  char input_path[512];
  char output_path[512];
  char message[256];
  char progress_text[256];
  char zip_path[512];
  float progress;  // -1: indeterminate
  int32_t kind;
  int32_t argument;  // toolchain mode
  int32_t success;
  int32_t done;
  int32_t progress_updated;

  // Which start this record belongs to: a model whose token differs never
  // takes the result (a later model may sit at a freed model's address).
  uint32_t generation;
  // From the start until the worker raises done; no job starts meanwhile.
  int32_t busy;
  // The host callback the worker calls, copied at start (one of these by kind).
  RecompLauncherJobFn job_fn;
  int (*toolchain_fn)(int mode, const char* zip_path, char* message, int message_size,
                      RecompLauncherProgressFn progress, void* context);
  int (*bios_fn)(const char* bios_path, char* error, int error_size, RecompLauncherProgressFn progress,
                 void* context);
};

extern LauncherPrepJob g_prep_job;
extern std::mutex& g_prep_lock;

// The worker-thread entry and the progress function handed to every callback
// (context = the job record; a negative fraction or an empty text keeps the
// previous one).
void prep_thread_main(LauncherPrepJob* job);
void prep_progress_cb(void* job, float fraction, const char* text);
// True while a worker has not finished, whichever model started it.
bool lm_prep_worker_busy();

// Starters: each does nothing while the model's job runs.
void launcher_model_start_prepare_disc(LauncherModel* m, const char* path);
void launcher_model_start_rebuild(LauncherModel* m);
// The rebuild starter without its checks (also the chained rebuild after a
// prepare job).
void launcher_model_begin_rebuild_locked(LauncherModel* m);
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
void launcher_model_begin_bios_prepare(LauncherModel* m);

// The setup wizard's toolchain step.
// Why the toolchain pack cannot be downloaded, or null when it can: the step
// then installs from a zip only.
const char* launcher_model_toolchain_download_note(const LauncherModel* m);
bool launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);
void launcher_model_start_ensure_toolchain(LauncherModel* m);

// Once per frame on the UI thread: advances the spinner, copies progress and,
// when the worker is done, hands the result back to the model.
void launcher_model_poll_prepare_disc(LauncherModel* m);
