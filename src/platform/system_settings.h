// Settings the system keeps for the machine (Windows: the registry's HKEY_LOCAL_MACHINE, 64-bit
// view), where other installed programs say where they are. Linux keeps none: every lookup finds
// nothing there.
#pragma once

#include <optional>
#include <string>

namespace integrador::platform {

// The text value `name` of the machine's key `key` ("SOFTWARE\\Vendor\\Product"), UTF-8;
// nothing when the key or the value is missing or holds no text. Never throws but std::bad_alloc.
std::optional<std::string> machineSetting(const std::string& key, const std::string& name);

}  // namespace integrador::platform
