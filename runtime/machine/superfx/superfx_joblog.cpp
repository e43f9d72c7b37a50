// The process-wide log of GSU jobs: one entry per start, stamped with the
// stop clock when the job that the owner started stops.
#include "runtime/machine/superfx/gsu_core.h"

namespace {

// Must stay a power of two, since slots are found by masking.
constexpr u32 kJobLogSize = 4096;

SuperFxJob g_jobs[kJobLogSize];
// Runs past the log's size: job 4096, counting from 0, reuses slot 0.
u32 g_job_count;
const SuperFx* g_job_owner;

}  // namespace

void superfx_joblog_start(SuperFx* gsu) {
  SuperFxJob& j = g_jobs[g_job_count & (kJobLogSize - 1)];
  j.start_master = gsu->s.lastMaster;
  j.stop_master = 0;
  j.pc24 = (u32)gsu->s.pbr << 16 | gsu->s.r[15].value;
  j.zero = 0;
  g_job_count++;
  g_job_owner = gsu;
}

void superfx_joblog_stop(SuperFx* gsu) {
  if (g_job_owner != gsu || g_job_count == 0) return;
  SuperFxJob& j = g_jobs[(g_job_count - 1) & (kJobLogSize - 1)];
  if (j.stop_master) return;
  // During catch-up lastMaster is already the target and owed is the part not yet run, so target
  // 1000 with 40 owed gives a stop at 960. A negative owed counts as 0.
  i64 owed = gsu->s.owed > 0 ? gsu->s.owed : 0;
  j.stop_master = gsu->s.lastMaster - (u64)owed;
}

void superfx_joblog_forget(const SuperFx* gsu) {
  if (g_job_owner == gsu) g_job_owner = nullptr;
}

bool superfx_joblog_running_start(const SuperFx* gsu, u64* start) {
  if (g_job_owner != gsu || g_job_count == 0 || !(gsu->s.sfr & kSfrGo)) return false;
  const SuperFxJob& j = g_jobs[(g_job_count - 1) & (kJobLogSize - 1)];
  // R15 has moved since the start, so the entry is matched through startPc.
  if (j.stop_master || j.pc24 != ((u32)gsu->s.pbr << 16 | gsu->startPc)) return false;
  *start = j.start_master;
  return true;
}

void superfx_joblog_resume(SuperFx* gsu, bool known, u64 start) {
  const u64 now = gsu->s.lastMaster;
  // Entries below this were overwritten and must not be reached by the rollback: a count of 5000
  // makes it 904.
  const u32 oldest = g_job_count > kJobLogSize ? g_job_count - kJobLogSize : 0;
  while (g_job_count > oldest && g_jobs[(g_job_count - 1) & (kJobLogSize - 1)].start_master > now) g_job_count--;
  g_job_owner = gsu;
  if (!known || !(gsu->s.sfr & kSfrGo)) return;
  const u32 pc24 = (u32)gsu->s.pbr << 16 | gsu->startPc;
  if (g_job_count > oldest) {
    SuperFxJob& last = g_jobs[(g_job_count - 1) & (kJobLogSize - 1)];
    if (last.start_master == start && last.pc24 == pc24) {
      // The job may have stopped after the save in the run that was left; the loaded record is
      // still running it.
      last.stop_master = 0;
      return;
    }
  }
  SuperFxJob& j = g_jobs[g_job_count & (kJobLogSize - 1)];
  j = SuperFxJob{start, 0, pc24, 0};
  g_job_count++;
}

int superfx_job_log(SuperFxJob* out, int max) {
  if (!out || max <= 0) return 0;
  u32 n = (u32)max;
  if (n > g_job_count) n = g_job_count;
  if (n > kJobLogSize) n = kJobLogSize;
  // With 10 jobs counted and n 3, this copies jobs 7, 8 and 9.
  for (u32 i = 0; i < n; i++) out[i] = g_jobs[(g_job_count - n + i) & (kJobLogSize - 1)];
  return (int)n;
}
