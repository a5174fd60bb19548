// The text Event Viewer shows for an entry: FormatMessage of message `id` of `module`'s message
// table with `insert` as %1, without the line break that ends a message of the table. Empty when
// the table has no such message (GetLastError then says why).
#pragma once

#include <windows.h>

#include <iterator>
#include <string>

namespace testsupport {

inline std::wstring eventMessageText(HMODULE module, DWORD id, const std::wstring& insert) {
  const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(insert.c_str())};
  wchar_t text[1024];
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, id, 0,
                                        text, static_cast<DWORD>(std::size(text)),
                                        reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)));
  std::wstring result(text, length);
  while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r')) result.pop_back();
  return result;
}

}  // namespace testsupport
