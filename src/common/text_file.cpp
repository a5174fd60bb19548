#include "common/text_file.h"

#include "common/encoding.h"

namespace integrador {
namespace {

// The line-break rule applied to octets as they come, handing the result on in pieces of about
// 64 KiB: the same octets normalizeLineBreaks gives for the whole.
class LineBreakWriter {
 public:
  explicit LineBreakWriter(const OctetSink& sink) : sink_(sink) { out_.reserve(kPiece + 2); }

  void put(std::string_view octets) {
    for (const char c : octets) {
      if (c == '\r' || c == '\n') {
        const bool secondOfPair = c == '\n' && afterCr_;
        afterCr_ = c == '\r';
        if (secondOfPair) continue;
        out_ += "\r\n";
        endsInCrLf_ = true;
      } else {
        afterCr_ = false;
        out_ += c;
        endsInCrLf_ = false;
      }
      if (out_.size() >= kPiece) flush();
    }
  }

  // The final line break, when the last line has none, and what is left.
  void finish() {
    if (written_ + out_.size() > 0 && !endsInCrLf_) out_ += "\r\n";
    flush();
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;

  void flush() {
    if (out_.empty()) return;
    sink_(out_);
    written_ += out_.size();
    out_.clear();
  }

  const OctetSink& sink_;
  std::string out_;
  size_t written_ = 0;
  bool afterCr_ = false;     // the last octet read was CR: an LF right after it ends no further line
  bool endsInCrLf_ = false;  // the last octets given out are a CR LF pair
};

}  // namespace

std::string normalizeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    } else {
      out += c;
      ++i;
    }
  }
  if (!out.empty() && !(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0)) out += "\r\n";
  return out;
}

void writeFileWithLineBreaks(const std::string& path, std::string_view octets, WriteOptions options) {
  writeFileFrom(
      path,
      [octets](const OctetSink& sink) {
        LineBreakWriter writer(sink);
        writer.put(octets);
        writer.finish();
      },
      options);
}

void saveTextToFile(std::string_view text, const std::string& path, WriteOptions options) {
  writeFileFrom(
      path,
      [text](const OctetSink& sink) {
        LineBreakWriter writer(sink);
        utf8ToCp1252Pieces(text, [&writer](std::string_view cp1252) { writer.put(cp1252); });
        writer.finish();
      },
      options);
}

}  // namespace integrador
