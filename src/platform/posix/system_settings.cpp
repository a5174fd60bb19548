#include "platform/system_settings.h"

namespace integrador::platform {

std::optional<std::string> machineSetting(const std::string&, const std::string&) { return std::nullopt; }

}  // namespace integrador::platform
