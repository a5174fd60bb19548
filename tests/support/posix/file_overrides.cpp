#include "support/file_overrides.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testsupport {
namespace {

// The thread's own capability sets, as the kernel's interface holds them (two words of 32 bits).
struct Capabilities {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
};

Capabilities current() {
  Capabilities caps;
  if (::syscall(SYS_capget, &caps.header, caps.data) != 0)
    throw std::runtime_error(std::string("capget: ") + std::strerror(errno));
  return caps;
}

void apply(Capabilities& caps) {
  if (::syscall(SYS_capset, &caps.header, caps.data) != 0)
    throw std::runtime_error(std::string("capset: ") + std::strerror(errno));
}

}  // namespace

WithoutFileOverrides::WithoutFileOverrides() {
  Capabilities caps = current();
  effective_[0] = caps.data[0].effective;
  effective_[1] = caps.data[1].effective;
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
    caps.data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
  apply(caps);
}

WithoutFileOverrides::~WithoutFileOverrides() {
  try {
    Capabilities caps = current();
    caps.data[0].effective = effective_[0];
    caps.data[1].effective = effective_[1];
    apply(caps);
  } catch (...) {
    // Still in the permitted set: the next test that needs them finds them missing and says so.
  }
}

}  // namespace testsupport
