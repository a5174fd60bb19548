// Runs a test as an ordinary account would, for the files it touches: while an object of
// WithoutFileOverrides lives, the calling thread (and every thread it starts) loses the power to
// pass over a file's permission bits (Linux: CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER
// leave its effective set, as in the service's confined unit; they come back on destruction).
// A process without them, and Windows (whose read-only attribute binds every account), are
// unchanged. Throws std::runtime_error when the system refuses the change.
#pragma once

namespace testsupport {

class WithoutFileOverrides {
 public:
  WithoutFileOverrides();
  ~WithoutFileOverrides();
  WithoutFileOverrides(const WithoutFileOverrides&) = delete;
  WithoutFileOverrides& operator=(const WithoutFileOverrides&) = delete;

 private:
  unsigned effective_[2] = {0, 0};  // the effective set before, restored on destruction
};

}  // namespace testsupport
