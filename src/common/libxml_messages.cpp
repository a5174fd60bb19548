#include "common/libxml_messages.h"

#include "common/libxml_encodings.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace integrador {

namespace {

thread_local LibxmlMessages* current = nullptr;

std::string trimmed(std::string m) {
  while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
  return m;
}

void onStructured(void*, xmlErrorPtr error) {
  if (error == nullptr || error->message == nullptr) return;
  collectLibxmlMessage(trimmed(error->message));
}

void onGeneric(void*, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  collectLibxmlMessage(trimmed(text));
}

}  // namespace

void collectLibxmlMessage(const std::string& message) {
  if (current != nullptr && current->first_.empty() && !message.empty()) current->first_ = message;
}

LibxmlMessages::LibxmlMessages() : outer_(current) {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    ensureWindows1252Encoding();
    // The defaults of threads created from now on.
    xmlThrDefSetStructuredErrorFunc(nullptr, onStructured);
    xmlThrDefSetGenericErrorFunc(nullptr, onGeneric);
  });
  // libxml2 keeps its handlers per thread: this thread's, set every time (it is cheap).
  xmlSetStructuredErrorFunc(nullptr, onStructured);
  xmlSetGenericErrorFunc(nullptr, onGeneric);
  current = this;
}

LibxmlMessages::~LibxmlMessages() { current = outer_; }

}  // namespace integrador
