// The library leak_check_tls_probe loads: one thread-local block of its own,
// which glibc allocates on a thread's first use, as it does for the GL
// driver's libraries loaded at run time.
static __thread unsigned char leak_check_tls[24];

unsigned char *leak_check_tls_block(void) { return leak_check_tls; }
