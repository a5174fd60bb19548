// Writing whole files: created, or emptied and rewritten when they exist.
//
// writeFileBytes never creates folders. `ownerOnly` gives the file the mode 0600 also when it
// existed with a wider one (the exchange files carry the concentrator's token). `durable` flushes
// the file and its folder entry to the disk before returning, so a document that is confirmed to
// a sender afterwards survives a crash or a power cut. Failures raise FileWriteError with the
// path and the system's reason; a failure may leave a partly written file behind.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace integrador {

class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WriteOptions {
  bool ownerOnly = false;
  bool durable = false;
};

void writeFileBytes(const std::string& path, std::string_view bytes, WriteOptions options = {});

}  // namespace integrador
