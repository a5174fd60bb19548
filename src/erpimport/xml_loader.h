// Parsing of an XML file that arrived from outside (an import folder).
//
// Unlike the exchange parser of common/xml_dom.h (answers of our peers, refused when they declare
// any entity, text nodes of any size), an import file keeps the parser's limits on and may use
// internal entities, as any fiscal document may.
//
// Guarantees: no network access, no external entity or external DTD is ever loaded (a document
// that declares an external entity is refused), internal entities are expanded within libxml2's
// default limits (an entity bomb fails instead of eating the memory; the nesting depth is capped
// at libxml2's 256 levels), and a file larger than kMaxXmlFileSize is refused unread. The
// encoding named by the XML declaration or the byte-order mark (UTF-8, UTF-16, ISO-8859-1,
// Windows-1252, ...) is honoured; every string of the returned tree is UTF-8. Nothing is written
// to stdout or stderr.
//
// Errors: XmlLoadError carrying the reason (the parser's message with its line, or the system's
// reason when the file cannot be read).
#pragma once


#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/xml_dom.h"

namespace integrador {


class XmlLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fiscal documents are limited to a few hundred kilobytes by the tax authorities; anything much
// larger is not a document this system handles.
inline constexpr std::size_t kMaxXmlFileSize = 16u * 1024u * 1024u;

XmlDocument parseImportXmlFile(const std::string& path);
XmlDocument parseImportXmlBytes(std::string_view bytes);

}  // namespace integrador
