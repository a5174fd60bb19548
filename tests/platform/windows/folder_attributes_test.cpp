// Windows ignores the read-only attribute of a folder (Explorer sets it to mark a customised
// one): files are made and removed in it all the same, so it is no reason to call the folder
// unwritable.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/file_system.h"
#include "platform/windows/wide_text.h"

namespace integrador::platform {
namespace {

TEST(FolderAttributes, AReadOnlyFolderIsStillWritable) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"integrador-readonly-" + std::to_wstring(::GetCurrentProcessId());
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(::SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(mayWriteFolder(utf8FromWide(folder)));
  const std::wstring file = folder + L"\\doc_env.xml";
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << "a file is made in it";
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  ::DeleteFileW(file.c_str());
  ::SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace integrador::platform
