// The kind of a Windows entry from its attributes and reparse tag: only name surrogates (links,
// junctions, mount points) are links; a deduplicated file, a cloud placeholder or a tiered file is
// what its attributes say, so it is imported and archived like any other.
#include "platform/windows_entry_kind.h"

#include <gtest/gtest.h>

namespace integrador::platform {
namespace {

TEST(WindowsEntryKind, OnlyNameSurrogatesAreLinks) {
  constexpr uint32_t kFile = 0x20;  // FILE_ATTRIBUTE_ARCHIVE
  constexpr uint32_t kReparseFile = kFile | kWindowsReparsePoint;
  constexpr uint32_t kReparseFolder = kWindowsDirectory | kWindowsReparsePoint;
  struct Case {
    const char* what;
    uint32_t attributes;
    uint32_t tag;
    EntryKind kind;
  } cases[] = {
      {"a plain file", kFile, 0, EntryKind::Regular},
      {"a plain folder", kWindowsDirectory, 0, EntryKind::Folder},
      {"a symbolic link to a file (IO_REPARSE_TAG_SYMLINK)", kReparseFile, 0xA000000Cu, EntryKind::Link},
      {"a symbolic link to a folder", kReparseFolder, 0xA000000Cu, EntryKind::Link},
      {"a junction (IO_REPARSE_TAG_MOUNT_POINT)", kReparseFolder, 0xA0000003u, EntryKind::Link},
      {"a file of a deduplicated volume (IO_REPARSE_TAG_DEDUP)", kReparseFile, 0x80000013u, EntryKind::Regular},
      {"a OneDrive placeholder file (IO_REPARSE_TAG_CLOUD_6)", kReparseFile, 0x9000601Au, EntryKind::Regular},
      {"a OneDrive placeholder folder", kReparseFolder, 0x9000601Au, EntryKind::Folder},
      {"a compressed system file (IO_REPARSE_TAG_WOF)", kReparseFile, 0x80000017u, EntryKind::Regular},
      {"a tiered file (IO_REPARSE_TAG_HSM)", kReparseFile, 0xC0000004u, EntryKind::Regular},
      {"a tag on a file without the attribute", kFile, 0xA000000Cu, EntryKind::Regular},
      {"a device", 0x40, 0, EntryKind::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(windowsEntryKind(c.attributes, c.tag), c.kind) << c.what;
}

}  // namespace
}  // namespace integrador::platform
