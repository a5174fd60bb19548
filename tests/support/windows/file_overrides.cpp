#include "support/file_overrides.h"

namespace testsupport {

// Windows' read-only attribute binds every account: nothing to give up.
WithoutFileOverrides::WithoutFileOverrides() = default;
WithoutFileOverrides::~WithoutFileOverrides() = default;

}  // namespace testsupport
