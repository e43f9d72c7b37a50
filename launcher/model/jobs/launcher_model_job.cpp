/*
 * Runs the launcher's long jobs (disc prepare, rebuild, FMV optimisation, BIOS and toolchain) one
 * at a time on a detached thread and applies their results to the model. The start functions
 * describe a job in a JobStart, and start_job copies it into the one shared record and launches
 * prep_thread_main. The worker reports progress and its result through that record under
 * g_prep_lock and never touches the model. launcher_model_poll_prepare_disc must be called
 * repeatedly while a job runs: it copies the news out and passes a finished job to hand_back,
 * which may start a follow-up build.
 */
#include "launcher/model/jobs/launcher_model_job.h"

#include <cstring>
#include <system_error>
#include <thread>
#include <type_traits>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/launcher_model_internal.h"

// Zero-initialised and trivially destructible: nothing tears it down at exit
// while a worker may still write it.
static_assert(std::is_trivially_destructible_v<LauncherPrepJob>);
// The one job record. busy means that a worker still uses it, done that a result is waiting, and
// model with generation says whose job it is.
LauncherPrepJob g_prep_job;
// Made before main runs (so before any worker) and never destroyed.
std::mutex& g_prep_lock = *new std::mutex;

namespace {

const char kWorkerStillBusy[] = "The previous job is still finishing. Try again in a moment.";

// The pointers are borrowed: start_job copies the texts before it returns, so a caller may pass a
// local buffer or a field of the model. Starts create it with {}, which leaves the callbacks they
// do not set null.
struct JobStart {
  LauncherPrepJobKind kind;
  const char* input;
  const char* title;   // null: cleared
  const char* status;
  int argument;
  const char* zip;
  RecompLauncherJobFn job_fn;
  decltype(LauncherPrepJob::toolchain_fn) toolchain_fn;
  decltype(LauncherPrepJob::bios_fn) bios_fn;
};

const char* text_or(const char* text, const char* fallback) { return lm_empty(text) ? fallback : text; }

// Returns true once the worker thread is running. The callers test m->job.running for their own
// model; the busy test here also covers a worker started for another one.
bool start_job(LauncherModel* m, const JobStart& start) {
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    LauncherPrepJob& job = g_prep_job;
    if (job.busy) {
      // A worker of an earlier launcher run still writes the record.
      lm_copy(m->error, kWorkerStillBusy);
      return false;
    }
    // The counter is saved across the memset and raised, so a model that holds an older token no
    // longer matches: after job 4 the record carries 5, and so does the token of the model that
    // started it.
    uint32_t generation = job.generation + 1;
    memset(&job, 0, sizeof job);
    job.model = m;
    job.generation = generation;
    job.progress = -1.0f;
    job.kind = start.kind;
    job.argument = start.argument;
    lm_copy(job.input_path, start.input);
    lm_copy(job.zip_path, start.zip);
    job.job_fn = start.job_fn;
    job.toolchain_fn = start.toolchain_fn;
    job.bios_fn = start.bios_fn;
    // Raised before the lock is released, so a second start is refused even before the new thread
    // has begun to run.
    job.busy = 1;
    m->job.token = generation;
  }
  m->job.running = true;
  m->job.spinner = 0.0f;
  // A negative value means that no fraction is known yet; the poll replaces it with the first
  // fraction of 0 or more that the job reports.
  m->job.progress = -1.0f;
  m->error[0] = 0;
  lm_copy(m->job.title, start.title);
  lm_copy(m->status, start.status);
  try {
    // Nobody joins the thread; its end is seen through done in the record.
    std::thread(prep_thread_main, &g_prep_job).detach();
  } catch (const std::system_error&) {
    {
      std::lock_guard<std::mutex> lock(g_prep_lock);
      g_prep_job.busy = 0;
      g_prep_job.model = nullptr;
    }
    m->job.running = false;
    lm_copy(m->error, "Failed to start prepare thread.");
    m->status[0] = 0;
    return false;
  }
  return true;
}

// Kinds without a case of their own, the disc prepare among them, take prepare_generate when the
// host gives it and prepare_disc otherwise. The result can be null.
RecompLauncherJobFn callback_of(const RecompLauncherCGameDesc& d, int kind) {
  switch (kind) {
    case kPrepJobRebuild: return d.rebuild_game;
    case kPrepJobPgo: return d.pgo_optimize;
    case kPrepJobFmvTiming: return d.fmv_timing_optimize;
    default: return d.prepare_generate ? d.prepare_generate : d.prepare_disc;
  }
}

void start_on_rom(LauncherModel* m, LauncherPrepJobKind kind, const char* title, const char* status) {
  JobStart start{};
  start.kind = kind;
  start.input = m->rom.path;
  start.title = title;
  start.status = status;
  start.job_fn = callback_of(m->info.desc, kind);
  start_job(m, start);
}

// An accepted optimisation prompt: closed first, then the job on the ROM.
void accept_optimisation(LauncherModel* m, bool& prompt, LauncherPrepJobKind kind, const char* no_media,
                         const char* title, const char* status) {
  // The caller's prompt flag is passed by reference and cleared first, so the prompt closes even
  // when nothing can start.
  prompt = false;
  // Tested again on acceptance, because a job may have started while the prompt was open.
  if (m->job.running || !callback_of(m->info.desc, kind)) return;
  if (!m->rom.path[0]) {
    lm_copy(m->error, no_media);
    return;
  }
  start_on_rom(m, kind, title, status);
}

// Becomes the job's failure message when the worker finds no callback for its kind.
const char* missing_callback_text(int kind) {
  switch (kind) {
    case kPrepJobRebuild: return "No rebuild callback.";
    case kPrepJobToolchain: return "No toolchain ensure callback.";
    case kPrepJobPgo: return "No PGO optimize callback.";
    case kPrepJobFmvTiming: return "No FMV timing optimize callback.";
    case kPrepJobBios: return "No BIOS prepare callback.";
    default: return "No prepare callback.";
  }
}

// After a BIOS job and after a failed build job: a wizard closed for the job,
// or a setup that needs a prepared build, comes back.
void reopen_wizard_after(LauncherModel* m) {
  // wizard_hidden is cleared in either case, so it reopens the wizard once. The toolchain step is
  // marked done together with the reopening.
  if (m->bios.wizard_hidden || m->info.desc.setup_requires_prepare) {
    m->setup.wizard_open = true;
    m->setup.toolchain_step_done = true;
  }
  m->bios.wizard_hidden = false;
}

void hand_back_toolchain(LauncherModel* m, bool success, const char* message) {
  m->job.title[0] = 0;
  // A failure leaves the setup flags as they were, so an update that was on offer stays on offer.
  if (!success) {
    m->status[0] = 0;
    lm_copy(m->error, text_or(message, "Toolchain install failed."));
    return;
  }
  LauncherSetupState& setup = m->setup;
  // Together these flags make launcher_model_can_advance_toolchain true: the toolchain is ready
  // and no update is pending.
  setup.toolchain_ready = true;
  setup.update_available = false;
  setup.update_skipped = false;
  setup.toolchain_step_done = true;
  m->error[0] = 0;
  lm_copy(m->status, "Build tools ready — continue with BIOS and disc.");
}

// Shared by the rebuild and both FMV jobs, which differ here in their texts alone. The output is
// the path of the built executable.
void hand_back_build(LauncherModel* m, int kind, const char* output) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  lm_copy(m->info.rebuilt_exe, output);
  lm_bios_commit_staged(m);
  m->bios.wizard_hidden = false;
  lm_persist_setup_sidecars(m);
  m->info.build_done = true;
  m->error[0] = 0;
  const char* done;
  const char* restarting;
  if (kind == kPrepJobPgo) {
    done = text_or(d.pgo_done_text, "FMV optimize complete.");
    restarting = "FMV optimize complete — restarting…";
  } else if (kind == kPrepJobFmvTiming) {
    done = text_or(d.fmv_timing_done_text, "FMV timing applied.");
    restarting = "FMV timing applied — restarting…";
  } else {
    done = text_or(d.rebuild_done_text, "Build complete.");
    restarting = "Build complete — restarting…";
  }
  // With a relaunch the fixed restarting text is shown and the host's own done text is not used.
  if (d.relaunch_after_rebuild) {
    lm_copy(m->status, restarting);
    m->action = kLauncherActionRelaunch;
  } else {
    lm_copy(m->status, done);
  }
}

void hand_back_prepare(LauncherModel* m, const char* output) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  // The job took the file (still the loaded one): it is remembered now.
  lm_persist_setup_sidecars(m);
  // From here on the prepared output is the loaded ROM, and the rebuild below takes its input from
  // that path.
  launcher_model_set_rom(m, output);
  m->error[0] = 0;
  // When a build follows, the staged BIOS is not committed and build_done is not set yet;
  // hand_back_build does both if the build succeeds, and a failed build reverts the BIOS.
  if (d.rebuild_after_prepare && d.rebuild_game) {
    lm_copy(m->status, text_or(d.prepare_done_text, "Sources ready — starting build…"));
    launcher_model_begin_rebuild_locked(m);
    return;
  }
  lm_bios_commit_staged(m);
  m->bios.wizard_hidden = false;
  m->info.build_done = true;
  lm_copy(m->status, text_or(d.prepare_done_text, "Disc ready."));
}

// The staged BIOS is kept on success and reverted on failure, and the wizard is offered again
// after both.
void hand_back_bios(LauncherModel* m, bool success, const char* message) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  m->job.title[0] = 0;
  if (success) {
    lm_bios_commit_staged(m);
    launcher_model_refresh_bios_status(m);
    m->error[0] = 0;
    lm_copy(m->status, text_or(d.bios_prepare_done_text, "BIOS ready."));
  } else {
    lm_bios_revert_uncommitted(m);
    m->status[0] = 0;
    lm_copy(m->error, text_or(message, "BIOS prepare failed."));
  }
  reopen_wizard_after(m);
}

// `last_text`: the last progress text the job itself reported (empty: none).
void hand_back(LauncherModel* m, int kind, bool success, const char* output, const char* message,
               const char* last_text) {
  if (kind == kPrepJobToolchain) {
    hand_back_toolchain(m, success, message);
    return;
  }
  if (kind == kPrepJobBios) {
    hand_back_bios(m, success, message);
    return;
  }
  // Any other kind is treated as a disc prepare, so the tests below need to know four kinds only.
  if (kind != kPrepJobRebuild && kind != kPrepJobPgo && kind != kPrepJobFmvTiming) kind = kPrepJobPrepare;
  // Success without an output path counts as failure, since both branches need the path. The
  // toolchain and BIOS jobs return no path and were dealt with above.
  if (success && output[0]) {
    if (kind == kPrepJobPrepare)
      hand_back_prepare(m, output);
    else
      hand_back_build(m, kind, output);
    return;
  }
  lm_bios_revert_uncommitted(m);
  // The status keeps the job's own last word (a generator's reason among
  // them): with the error line it tells where and why the job stopped. The
  // text shown at the start is no word of the job's and goes.
  lm_copy(m->status, last_text);
  const char* fallback = kind == kPrepJobRebuild     ? "Rebuild failed."
                         : kind == kPrepJobPgo       ? "FMV optimize failed."
                         : kind == kPrepJobFmvTiming ? "FMV timing apply failed."
                                                     : "Disc prepare failed.";
  lm_copy(m->error, text_or(message, fallback));
  reopen_wizard_after(m);
}

}  // namespace

// Runs on the worker thread. The callback is called without g_prep_lock held, because
// prep_progress_cb takes that lock itself and the callback may run for a long time.
void prep_thread_main(LauncherPrepJob* job) {
  if (!job) return;
  // The inputs were written before this thread started and stay put until
  // done is raised; the callback writes into buffers of this thread.
  char output[512] = "";
  char message[256] = "";
  int ok = 0;
  // Callbacks get null, not "", when no zip was chosen.
  const char* zip = job->zip_path[0] ? job->zip_path : nullptr;
  switch (job->kind) {
    case kPrepJobToolchain:
      if (job->toolchain_fn)
        ok = job->toolchain_fn(job->argument, zip, message, sizeof message, prep_progress_cb, job);
      else
        lm_copy(message, missing_callback_text(job->kind));
      break;
    case kPrepJobBios:
      if (job->bios_fn)
        ok = job->bios_fn(job->input_path, message, sizeof message, prep_progress_cb, job);
      else
        lm_copy(message, missing_callback_text(job->kind));
      break;
    default:
      if (job->job_fn)
        ok = job->job_fn(job->input_path, output, sizeof output, message, sizeof message, prep_progress_cb, job);
      else
        lm_copy(message, missing_callback_text(job->kind));
      break;
  }
  // A callback may have filled its buffer to the last byte; the forced terminators keep the texts
  // valid strings.
  output[sizeof output - 1] = 0;
  message[sizeof message - 1] = 0;
  // Result, done and busy change under one lock, so the poll never sees done with half a result.
  // Once the lock is released a new job may reuse the record, so the worker does not touch it
  // again.
  std::lock_guard<std::mutex> lock(g_prep_lock);
  memcpy(job->output_path, output, sizeof output);
  memcpy(job->message, message, sizeof message);
  job->success = ok != 0;
  job->done = 1;
  job->busy = 0;
}

// Called by the job's callback on the worker thread. A negative fraction changes the text without
// moving the bar, and an empty text keeps the previous one, which the poll later hands on as the
// job's last word.
void prep_progress_cb(void* context, float fraction, const char* text) {
  LauncherPrepJob* job = static_cast<LauncherPrepJob*>(context);
  if (!job) return;
  std::lock_guard<std::mutex> lock(g_prep_lock);
  job->progress = fraction;
  if (!lm_empty(text)) lm_copy(job->progress_text, text);
  job->progress_updated = 1;
}

// Also true for a worker that was started for another model, which m->job.running does not show.
bool lm_prep_worker_busy() {
  std::lock_guard<std::mutex> lock(g_prep_lock);
  return g_prep_job.busy != 0;
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
  if (!m || m->job.running || lm_empty(path)) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  if (!d.prepare_generate && !d.prepare_disc) return;
  char input[512];
  lm_copy(input, path);  // `path` may point into the model
  // A file that is already loaded is not loaded a second time.
  if (!m->rom.path[0] || strcmp(m->rom.path, input) != 0) launcher_model_set_rom(m, input);
  // The sidecars remember the file once the job has taken it (the hand-back):
  // a file it refuses (no ROM, a wrong dump) never becomes the one the next
  // start opens on.
  JobStart start{};
  start.kind = kPrepJobPrepare;
  start.input = input;
  start.status = text_or(d.prepare_progress_text, "Preparing disc image…");
  start.job_fn = callback_of(d, kPrepJobPrepare);
  start_job(m, start);
}

// The checked way in: it makes sure that no job runs, that the host can rebuild and that a ROM is
// loaded. launcher_model_begin_rebuild_locked makes none of these checks.
void launcher_model_start_rebuild(LauncherModel* m) {
  if (!m || m->job.running || !m->info.desc.rebuild_game) return;
  if (!m->rom.path[0]) {
    lm_copy(m->error, "Select a ROM before rebuilding.");
    return;
  }
  launcher_model_begin_rebuild_locked(m);
}

// Must be called without g_prep_lock held, because start_job takes it and a std::mutex cannot be
// locked twice by one thread. The poll has released the lock by the time hand_back_prepare gets
// here.
void launcher_model_begin_rebuild_locked(LauncherModel* m) {
  if (!m) return;
  start_on_rom(m, kPrepJobRebuild, nullptr, text_or(m->info.desc.rebuild_progress_text, "Building game…"));
}

// Only opens the prompt; the job starts when launcher_model_pgo_confirm_accept is called.
void launcher_model_request_pgo_optimize(LauncherModel* m) {
  if (m && !m->job.running && m->info.desc.pgo_optimize) m->prompt.pgo_confirm = true;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
  if (m) m->prompt.pgo_confirm = false;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
  if (!m) return;
  accept_optimisation(m, m->prompt.pgo_confirm, kPrepJobPgo, "Select a disc image before optimizing FMV.",
                      "Optimize FMV Playback",
                      text_or(m->info.desc.pgo_progress_text, "Optimizing FMV (instrument → train → rebuild)…"));
}

// Goes through the same steps as the PGO prompt, with its own flag and callback: request opens it,
// cancel closes it, and accept closes it and starts the job.
void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
  if (m && !m->job.running && m->info.desc.fmv_timing_optimize) m->prompt.fmv_timing_confirm = true;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
  if (m) m->prompt.fmv_timing_confirm = false;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
  if (!m) return;
  accept_optimisation(m, m->prompt.fmv_timing_confirm, kPrepJobFmvTiming,
                      "Select a disc image before applying FMV timing.", "Apply FMV Timing Opt",
                      text_or(m->info.desc.fmv_timing_progress_text, "Regenerating sources and rebuilding…"));
}

// Works on the BIOS path in the settings and needs no ROM. Without a callback or a path it returns
// silently.
void launcher_model_begin_bios_prepare(LauncherModel* m) {
  if (!m || m->job.running) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  if (!d.bios_prepare || !m->settings.bios_path[0]) return;
  JobStart start{};
  start.kind = kPrepJobBios;
  start.input = m->settings.bios_path;
  start.title = text_or(d.bios_prepare_title, "Prepare this BIOS");
  start.status = text_or(d.bios_prepare_progress_text, "Compiling your BIOS for this build…");
  start.bios_fn = d.bios_prepare;
  start_job(m, start);
}

const char* launcher_model_toolchain_download_note(const LauncherModel* m) {
  return m && m->info.desc.toolchain_step ? m->info.desc.toolchain_download_note : nullptr;
}

// Automatic download is on and the host can download.
static bool downloads(const LauncherModel* m) {
  // The note doubles as a switch: as long as the toolchain step is on, any note that is not null
  // turns downloading off, whatever auto_download says.
  return m->setup.auto_download && !launcher_model_toolchain_download_note(m);
}

bool launcher_model_can_advance_toolchain(const LauncherModel* m) {
  if (!m) return false;
  if (!m->info.desc.toolchain_step) return true;
  if (m->job.running) return false;
  const LauncherSetupState& t = m->setup;
  // True when there is something to go on with: an installed toolchain whose update is absent or
  // skipped, a possible download, or a chosen zip. An installed toolchain with an open update, no
  // download and no zip gives false until the update is skipped.
  return (t.toolchain_ready && (!t.update_available || t.update_skipped)) || downloads(m) || t.toolchain_zip[0] != 0;
}

// update_available stays set; update_skipped is what makes the other toolchain functions pass over
// it.
void launcher_model_skip_toolchain_update(LauncherModel* m) {
  if (!m || !m->info.desc.toolchain_step) return;
  LauncherSetupState& t = m->setup;
  if (!t.toolchain_ready || !t.update_available) return;
  t.update_skipped = true;
  t.toolchain_step_done = true;
  m->error[0] = 0;
  lm_copy(m->status, "Keeping current toolchain — continue with BIOS and disc.");
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
  if (!m || m->job.running) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  LauncherSetupState& t = m->setup;
  if (!d.toolchain_step) {
    t.toolchain_ready = true;
    t.toolchain_step_done = true;
    return;
  }
  bool update = t.update_available && !t.update_skipped;
  // An installed toolchain with no update wanted is simply used.
  if (!update && (t.toolchain_ready || (d.toolchain_is_ready && d.toolchain_is_ready() != 0))) {
    t.toolchain_ready = true;
    t.toolchain_step_done = true;
    m->error[0] = 0;
    // Only a pack the launcher knows of (installed, offered an update, or
    // given as a zip) is named; otherwise the tools on PATH are used.
    const bool pack = t.update_available || t.installed_version[0] || t.toolchain_zip[0];
    lm_copy(m->status, pack ? "Using existing portable toolchain." : "Using the build tools found on this machine.");
    return;
  }
  if (!d.ensure_toolchain) {
    lm_copy(m->error, "Toolchain install is not available in this build.");
    return;
  }
  const bool download = downloads(m);
  if (!download && !t.toolchain_zip[0]) {
    const char* note = launcher_model_toolchain_download_note(m);
    lm_copy(m->error, note ? note : "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    return;
  }
  JobStart start{};
  start.kind = kPrepJobToolchain;
  start.input = "";
  // Tells the callback what to do: 0 installs from the zip, 1 downloads, 2 downloads an update. An
  // update with downloading off and a zip chosen gives 0, though the title still speaks of
  // updating.
  start.argument = download ? (update ? 2 : 1) : 0;
  start.zip = download ? "" : t.toolchain_zip;
  start.title = update ? "Updating build tools…" : "Installing build tools…";
  start.status = !download ? "Installing toolchain from zip…"
                 : update         ? "Downloading toolchain update…"
                                  : "Downloading portable cmake/clang…";
  start.toolchain_fn = d.ensure_toolchain;
  start_job(m, start);
}

void launcher_model_poll_prepare_disc(LauncherModel* m) {
  if (!m || !m->job.running) return;
  m->job.spinner += 0.02f;
  // At 0.02 a call, one round of the spinner takes about fifty polls.
  if (m->job.spinner > 1.0f) m->job.spinner = 0.0f;

  bool finished = false;
  int kind = 0;
  bool success = false;
  char output[512];
  char message[256];
  char last_text[256];
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    LauncherPrepJob& job = g_prep_job;
    // The record may belong to another model or to a later job; its progress and result are then
    // left alone.
    if (job.model != m || job.generation != m->job.token) return;
    if (job.progress_updated) {
      // Progress is handled before done, so the last report of a job that has just finished still
      // reaches the model.
      if (job.progress >= 0.0f) m->job.progress = job.progress;
      if (job.progress_text[0]) lm_copy(m->status, job.progress_text);
      job.progress_updated = 0;
    }
    if (job.done) {
      finished = true;
      kind = job.kind;
      success = job.success != 0;
      // Copied out under the lock, because the hand-back runs without it and may start a job that
      // clears the record.
      lm_copy(output, job.output_path);
      lm_copy(message, job.message);
      lm_copy(last_text, job.progress_text);
      // With the model cleared, the result cannot be taken twice.
      job.model = nullptr;
    }
  }
  if (!finished) return;
  // Must come before hand_back: a disc prepare may start the rebuild there, which sets running to
  // true again, and clearing it afterwards would stop the polling of that new job.
  m->job.running = false;
  m->job.progress = -1.0f;
  hand_back(m, kind, success, output, message, last_text);
}
