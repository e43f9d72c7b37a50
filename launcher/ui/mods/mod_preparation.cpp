/*
 * Decides whether the selected mods must be committed before the game runs, and commits them in a
 * blocking call or on a worker thread. Both prepare_if_changed and launch lead through request to
 * queue, which fills the job but starts no thread; that happens when the owner calls start. The
 * worker writes its result into the job and sets done last. The running flag outlives done, and
 * while it is set no other commit is accepted.
 */
#include "launcher/ui/mods/mod_preparation.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "launcher/model/launcher_model.h"

LauncherModPreparation* s_launch_commit = nullptr;

const char kModOperationFailed[] = "The mod operation failed.";

namespace {

constexpr char kPreparationRaised[] = "The mod preparation callback raised an exception.";
constexpr char kCommitRaised[] = "The mod operation raised an exception.";

template <size_t N>
void put(char (&out)[N], const char* text) {
  snprintf(out, N, "%s", text ? text : "");
}

// A standard exception's message, or the generic failure for an empty one.
template <size_t N>
void put_exception(char (&out)[N], const std::exception& e) {
  const char* what = e.what();
  put(out, what && what[0] ? what : kModOperationFailed);
}

// The provider's own failure text, or the generic one.
template <size_t N>
void put_provider_error(char (&out)[N], const char* (*error)(void*), void* user_data) {
  const char* text = error ? error(user_data) : nullptr;
  put(out, text && text[0] ? text : kModOperationFailed);
}

// A null path counts as the empty one, matching how launch remembers it.
bool same_path(const std::string& remembered, const char* path) { return remembered == (path ? path : ""); }

// The provider's state token; false, with the text, when the call raised.
template <size_t N>
bool state_token(const RecompLauncherCModProvider* provider, uintptr_t* token, char (&error_text)[N]) {
  try {
    *token = (uintptr_t)provider->state_token(provider->user_data);
    return true;
  } catch (const std::exception& e) {
    put_exception(error_text, e);
  } catch (...) {
    put(error_text, kPreparationRaised);
  }
  *token = 0;
  return false;
}

void worker(LauncherModCommitJob* job) {
  try {
    const int r = job->commit(job->user_data, job->rom_path.c_str());
    job->success = r != 0;
    if (r == 0) put_provider_error(job->error_text, job->error, job->user_data);
  } catch (const std::exception& e) {
    job->success = false;
    put_exception(job->error_text, e);
  } catch (...) {
    job->success = false;
    put(job->error_text, kCommitRaised);
  }
  // The release store comes last: a thread that sees done as true through an acquire load also
  // sees success and error_text as written above.
  job->done.store(true, std::memory_order_release);
}

}  // namespace

LauncherModCommitJob::~LauncherModCommitJob() { join(); }

void LauncherModCommitJob::join() {
  // A thread never started, or joined before, is not joinable, so repeated calls and the
  // destructor do no harm.
  if (thread.joinable()) thread.join();
}

void LauncherModCommitJob::start() {
  if (!start_pending) return;
  start_pending = false;
  try {
    thread = std::thread(worker, this);
  } catch (const std::exception& e) {
    put_exception(error_text, e);
    // No worker exists to set done, so it is set here; success is still false from queue.
    done.store(true, std::memory_order_release);
  }
}

const char* LauncherModPreparation::failure_text() const { return error_text[0] ? error_text : job.error_text; }

int LauncherModPreparation::prepare_if_changed(const RecompLauncherCModProvider* provider, bool in_game,
                                               const char* rom_path) {
  if (!provider || in_game || job.running || !provider->supports_prepare || !provider->commit ||
      !provider->prepare || !provider->state_token || !rom_path || !rom_path[0])
    return kModPrepNothing;
  // Leaves the token out on purpose: after a failure, the same provider and ROM stay quiet
  // whatever their state.
  const bool same = prepared && provider == last_provider && same_path(last_rom_path, rom_path);
  if (failed && same) return kModPrepNothing;
  uintptr_t token;
  if (!state_token(provider, &token, error_text)) {
    // Remembered, so that the same provider and ROM stay quiet from now on.
    last_rom_path = rom_path;
    last_provider = provider;
    last_state_token = 0;
    prepared = failed = true;
    return kModPrepFailed;
  }
  // With token 7 remembered, another 7 ends here, while an 8 is remembered and asks the provider
  // again.
  if (same && token == last_state_token) return kModPrepNothing;
  last_rom_path = rom_path;
  last_provider = provider;
  last_state_token = token;
  prepared = true;
  failed = false;
  return request(provider, rom_path, false);
}

int LauncherModPreparation::launch(const RecompLauncherCModProvider* provider, bool in_game, const char* rom_path) {
  if (job.running) return kModPrepQueued;
  failed = false;
  error_text[0] = 0;
  if (!provider || !provider->commit) return kModPrepReady;
  // This commit blocks the calling thread, and its success lets the launch go on at once.
  if (in_game || !provider->supports_prepare) {
    if (provider->commit(provider->user_data, rom_path ? rom_path : "")) return kModPrepReady;
    put_provider_error(error_text, provider->error, provider->user_data);
    return kModPrepFailed;
  }
  // Without both callbacks nobody can tell whether a commit is needed, so one is queued
  // regardless.
  if (!provider->prepare || !provider->state_token) return queue(provider, rom_path, true);
  uintptr_t token;
  if (!state_token(provider, &token, error_text)) {
    failed = true;
    return kModPrepFailed;
  }
  // Remembered here too, so that the idle check does not prepare the same state a second time.
  last_rom_path = rom_path ? rom_path : "";
  last_provider = provider;
  last_state_token = token;
  prepared = true;
  failed = false;
  return request(provider, rom_path, true);
}

int LauncherModPreparation::request(const RecompLauncherCModProvider* provider, const char* rom_path, bool launch) {
  error_text[0] = 0;
  int r;
  try {
    // The provider takes the ROM path twice and whether PLAY asked.
    r = provider->prepare(provider->user_data, rom_path, rom_path, launch ? 1 : 0);
  } catch (const std::exception& e) {
    put_exception(error_text, e);
    failed = true;
    return kModPrepFailed;
  } catch (...) {
    put(error_text, kPreparationRaised);
    failed = true;
    return kModPrepFailed;
  }
  // The provider answers 0 for a commit that is needed and 1 for nothing to commit; other values
  // are failures. Those leave failed unset, so a changed token lets the idle check try again.
  if (r == 0) return queue(provider, rom_path, launch);
  if (r == 1) return kModPrepReady;
  put_provider_error(error_text, provider->error, provider->user_data);
  return kModPrepFailed;
}

int LauncherModPreparation::queue(const RecompLauncherCModProvider* provider, const char* rom_path, bool launch) {
  launch_after_commit = launch;
  if (!provider->commit || job.running) return kModPrepFailed;
  job.commit = provider->commit;
  job.error = provider->error;
  job.user_data = provider->user_data;
  try {
    job.rom_path = rom_path ? rom_path : "";
  } catch (const std::exception& e) {
    put_exception(job.error_text, e);
    return kModPrepFailed;
  }
  // A finished worker of an earlier commit is joined before the next one.
  job.join();
  // Cleared only after the join, because until then the old worker could still be writing these
  // fields.
  job.error_text[0] = 0;
  job.success = false;
  job.done.store(false, std::memory_order_relaxed);
  job.running = true;
  job.start_pending = true;
  return kModPrepQueued;
}

void mod_preparation_show_failure(LauncherModel* m, const char* text) {
  if (!m) return;
  snprintf(m->error, sizeof m->error, "%s", text ? text : "");
  launcher_model_set_view(m, kLauncherViewMods);
}
