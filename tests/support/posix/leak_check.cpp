#include <cstdlib>
#include <string>

#include "support/test_support.h"

namespace testsupport {

void noLeakCheckAtExit() {
  const std::string options = env("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", (options.empty() ? "detect_leaks=0" : options + ":detect_leaks=0").c_str(), 1);
}

}  // namespace testsupport
