// Started by tests/deps/leak_check_test.cpp with the allocator's quarantine
// off. Places the thread-local block of a library loaded at run time where
// the allocator now and then puts the GL driver's: in the first chunk of a
// page. Unless told not to follow such blocks (intercept_tls_get_addr=0),
// gcc 12's sanitizer runtime takes the allocator's chunk header just before
// one for an old glibc's TLS header and scans the range it makes of it: the
// leak check crashes. Then runs the leak check.
// Usage: leak_check_tls_probe MODULE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

enum { kBlockSize = 24, kPage = 4096, kChunkHeader = 16, kMaxTries = 100000 };

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  void *module = dlopen(argv[1], RTLD_NOW);
  if (!module) {
    fprintf(stderr, "leak_check_tls_probe: %s\n", dlerror());
    return 2;
  }
  unsigned char *(*block)(void) = (unsigned char *(*)(void))dlsym(module, "leak_check_tls_block");
  if (!block) return 2;
  // Chunks of the block's size until one starts a page; with no quarantine
  // that one, freed, is the next chunk of its size handed out.
  static void *kept[kMaxTries];
  int count = 0;
  void *first_of_page = NULL;
  while (count < kMaxTries) {
    void *p = malloc(kBlockSize);
    if (((uintptr_t)p & (kPage - 1)) == kChunkHeader) {
      first_of_page = p;
      break;
    }
    kept[count++] = p;
  }
  free(first_of_page);
  unsigned char *tls = block();  // glibc allocates this thread's block now
  if (!first_of_page || (void *)tls != first_of_page) {
    fprintf(stderr, "leak_check_tls_probe: the thread-local block is at %p, not at %p\n", (void *)tls, first_of_page);
    return 3;
  }
  printf("thread-local block at %p\n", (void *)tls);
  fflush(stdout);
  __lsan_do_recoverable_leak_check();
  for (int i = 0; i < count; i++) free(kept[i]);
  printf("leak check done\n");
  return 0;
}
#else
int main(void) {
  fprintf(stderr, "leak_check_tls_probe: not an AddressSanitizer build\n");
  return 77;
}
#endif
