// Writing whole files: created, or emptied and rewritten when they exist.
//
// writeFileBytes never creates folders and never writes through a symbolic link planted at the
// file's place. `ownerOnly` gives the file the mode 0600 also when it existed with a wider one (the
// exchange files carry the concentrator's token). `durable` flushes the file and its folder entry
// to the disk before returning, so a document that is confirmed to a sender afterwards survives a
// crash or a power cut. `atomic` writes the bytes under temporaryNameOf(path) and renames that over
// `path` once complete (flushed first, with `durable`): the final name never holds a partial file,
// whatever instant the process dies at; a failure removes the temporary. Failures raise
// FileWriteError with the path and the system's reason; without `atomic` a failure may leave a
// partly written file behind.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace integrador {

class FileWriteError : public std::runtime_error {
 public:
  explicit FileWriteError(const std::string& what, int errorNumber = 0)
      : std::runtime_error(what), errorNumber_(errorNumber) {}
  int errorNumber() const { return errorNumber_; }
  // The reason lies in this file's own name or place (a folder of its name that does not exist,
  // a name too long or not allowed by the file system), so other files may still be written;
  // otherwise (a full or read-only disk, no permission, an I/O error) every file would fail alike.
  bool concernsThisFileOnly() const;

 private:
  int errorNumber_;
};

struct WriteOptions {
  bool ownerOnly = false;
  bool durable = false;
  bool atomic = false;
};

void writeFileBytes(const std::string& path, std::string_view bytes, WriteOptions options = {});

// The same write for octets made piece by piece, so a large file is never held whole in memory:
// `produce` is called once and hands each piece, in order, to the sink it gets (which raises
// FileWriteError when the piece cannot be written). An exception from `produce` ends the write as
// a failure does (an atomic write then removes its temporary) and reaches the caller.
using OctetSink = std::function<void(std::string_view)>;
using OctetProducer = std::function<void(const OctetSink&)>;
void writeFileFrom(const std::string& path, const OctetProducer& produce, WriteOptions options = {});

// The temporary of an atomic write: "." + the file's name + ".part", in the file's folder. The
// import never lists it (it is no "*.xml"), and the leading "." hides it from a plain listing.
std::string temporaryNameOf(const std::string& path);

// Removes the temporaries (".*.part" regular files) a killed writer left directly in `folder`,
// the folder flushed when one went (so they do not come back after a power cut); returns how
// many went. Never throws.
int removeTemporaryFiles(const std::string& folder);

}  // namespace integrador
