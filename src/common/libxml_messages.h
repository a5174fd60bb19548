// libxml2 reports some failures (an encoding that cannot be converted, an output error) through
// its global handlers, which print on stderr by default and never reach the error a parse raises.
//
// LibxmlMessages routes those reports, on the thread that creates it and for its lifetime, into
// itself, so the caller can put them into the error text it raises. Outside a capture they are
// dropped: libxml2 never prints on stderr once any capture was made on the thread. Captures nest
// (the innermost collects). Not copyable; use one per call, on the stack.
#pragma once

#include <string>

namespace integrador {

class LibxmlMessages;
void collectLibxmlMessage(const std::string& message);

class LibxmlMessages {
 public:
  LibxmlMessages();
  ~LibxmlMessages();
  LibxmlMessages(const LibxmlMessages&) = delete;
  LibxmlMessages& operator=(const LibxmlMessages&) = delete;

  // The first message reported meanwhile, trimmed ("" when none).
  const std::string& first() const { return first_; }

 private:
  friend void collectLibxmlMessage(const std::string& message);
  LibxmlMessages* outer_;
  std::string first_;
};

}  // namespace integrador
