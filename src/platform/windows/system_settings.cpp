#include "platform/system_settings.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace integrador::platform {

std::optional<std::string> machineSetting(const std::string& key, const std::string& name) {
  const std::wstring wideKey = wideFromUtf8(key);
  const std::wstring wideName = wideFromUtf8(name);
  DWORD size = 0;
  // REG_SZ, and REG_EXPAND_SZ with its variables expanded; a 64-bit process reads the 64-bit view.
  const DWORD flags = RRF_RT_REG_SZ;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, wideKey.c_str(), wideName.c_str(), flags, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t))
    return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, wideKey.c_str(), wideName.c_str(), flags, nullptr, value.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return utf8FromWide(value);
}

}  // namespace integrador::platform
