// What kind of entry a Windows file or folder is, from its attributes and reparse tag, on every
// system (the decision is tested everywhere; only the Windows build meets such entries).
//
// A reparse point is a link only when its tag is a name surrogate: it stands for another name
// (a symbolic link, a junction, a mount point), which no open may go through. Every other reparse
// point (a file of a deduplicated volume, a cloud or tiered placeholder, a compressed system file)
// holds its own content behind a filter: a regular file or a folder, as its attributes say.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace integrador::platform {

inline constexpr uint32_t kWindowsReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
inline constexpr uint32_t kWindowsDirectory = 0x10;      // FILE_ATTRIBUTE_DIRECTORY
inline constexpr uint32_t kWindowsDevice = 0x40;         // FILE_ATTRIBUTE_DEVICE

// Whether the reparse tag names another entry (the name-surrogate bit, IsReparseTagNameSurrogate).
constexpr bool isNameSurrogate(uint32_t reparseTag) { return (reparseTag & 0x20000000u) != 0; }

// The kind of an entry with these attributes and, when it is a reparse point, this tag.
constexpr EntryKind windowsEntryKind(uint32_t attributes, uint32_t reparseTag) {
  if ((attributes & kWindowsReparsePoint) != 0 && isNameSurrogate(reparseTag)) return EntryKind::Link;
  if ((attributes & kWindowsDirectory) != 0) return EntryKind::Folder;
  if ((attributes & kWindowsDevice) != 0) return EntryKind::Other;
  return EntryKind::Regular;
}

}  // namespace integrador::platform
