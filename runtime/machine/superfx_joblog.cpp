// The GSU job log. Without the GSU core no job ever runs, so it stays empty.
#include "runtime/machine/superfx.h"

int superfx_job_log(SuperFx*, SuperFxJob*, int) { return 0; }
int superfx_irq_pending(SuperFx*) { return 0; }
