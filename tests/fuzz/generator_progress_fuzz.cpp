// The generator's progress lines, one per input line, through the launcher's
// line handler: every report carries a fraction that is a number no larger
// than 1 (below 0 the launcher shows its spinner) and a terminated text.
#include <cmath>
#include <cstring>
#include <string>

#include "codegen/codegen_internal.h"
#include "fuzz_util.h"

namespace {

void on_progress(void* context, float fraction, const char* status) {
  FUZZ_CHECK(!std::isnan(fraction) && fraction <= 1.0f);
  if (status) FUZZ_CHECK(strlen(status) < 4096);
  ++*static_cast<int*>(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  int reports = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    handle_progress_line(line.c_str(), on_progress, &reports);
    char value[32];
    memset(value, 'x', sizeof value);
    json_get_string(line.c_str(), "message", value, sizeof value);
    FUZZ_CHECK(memchr(value, 0, sizeof value) != nullptr);
    pos = nl + 1;
  }
  return 0;
}
