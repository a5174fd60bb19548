// What every system's files share: an open file's lifetime over its handle, and error texts.
#include "platform/file_system.h"

#include <cstring>
#include <utility>

namespace integrador::platform {

std::string errorText(int error) { return std::strerror(error); }

OpenFile::OpenFile() = default;
OpenFile::OpenFile(OpenFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}
OpenFile::~OpenFile() { close(); }

bool OpenFile::isOpen() const { return handle_ != kClosed; }

}  // namespace integrador::platform
