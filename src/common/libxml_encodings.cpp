#include "common/libxml_encodings.h"

#include <mutex>
#include <string>

#include "common/encoding.h"

namespace integrador {
namespace {

// libxml2's input converter: converts what fits into `out`, and says how much of `in` it took
// (*inlen) and how much it wrote (*outlen); libxml2 calls again with the rest.
int cp1252ToUtf8Input(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  if (out == nullptr || outlen == nullptr || inlen == nullptr) return -1;
  if (in == nullptr) {  // the end of the input: nothing is held back
    *outlen = 0;
    *inlen = 0;
    return 0;
  }
  int read = 0, written = 0;
  std::string utf8;
  while (read < *inlen) {
    utf8.clear();
    appendUtf8(utf8, cp1252CodePoint(in[read]));
    if (written + static_cast<int>(utf8.size()) > *outlen) break;
    for (char c : utf8) out[written++] = static_cast<unsigned char>(c);
    ++read;
  }
  *inlen = read;
  *outlen = written;
  return written;
}

}  // namespace

xmlCharEncodingHandler* windowsCp1252Handler() {
  static xmlCharEncodingHandler* handler = [] {
    static char name[] = "WINDOWS-1252";
    auto* h = new xmlCharEncodingHandler{};  // lives as long as the process, as libxml2's own do
    h->name = name;
    h->input = cp1252ToUtf8Input;
    h->output = nullptr;  // documents are only read in this code page, never written
    return h;
  }();
  return handler;
}

void ensureWindows1252Encoding() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlCharEncodingHandler* existing = xmlFindCharEncodingHandler("WINDOWS-1252");
    if (existing != nullptr) {
      xmlCharEncCloseFunc(existing);  // an iconv converter opened for the question
      return;
    }
    xmlRegisterCharEncodingHandler(windowsCp1252Handler());
    xmlAddEncodingAlias("WINDOWS-1252", "CP1252");
  });
}

}  // namespace integrador
