// A thin layer over libxml2 for the XML the system exchanges: owned documents, parsing with the
// parser's own message on failure, reading element texts by path, building and serialising.
//
// Parsing never reads the network. A text node may be of any size (an answer carries whole
// documents in one escaped text; the transport bounds the answer), and a document that declares
// entities is refused with XmlError, so nothing can expand itself. Parsing costs the tree alone:
// the text is read in place, never copied nor converted whole, so the caller may release it as
// soon as the tree exists. Element names are matched by their local name, whatever their
// namespace.
#pragma once

#include <libxml/tree.h>

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace integrador {

class XmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

// Parses characters held in memory (UTF-8), whatever encoding the text's declaration names.
// Raises XmlError with the parser's message ("Document is empty" for an empty text).
XmlDocument parseXmlText(std::string_view utf8);

// Parses octets as received (a file, an HTTP body): their declaration or byte-order mark says the
// encoding, UTF-8 without one.
XmlDocument parseXmlBytes(std::string_view bytes);

// The root element; raises XmlError when the document has none.
xmlNode* rootElement(const XmlDocument& doc);

// The first child element of that local name, or null.
xmlNode* childElement(const xmlNode* parent, std::string_view name);

// The element reached by following the names from `from` (each a child of the previous), or null.
xmlNode* elementAt(const xmlNode* from, std::initializer_list<std::string_view> path);

// The text of an element: empty for a missing element (null) or one without content; its text
// when its content is one text or CDATA node; anything else raises XmlError
// "Element "<name>" does not contain a single text node".
std::string elementText(const xmlNode* element);

// The same text without a copy: it stays valid as long as the document does.
std::string_view elementTextView(const xmlNode* element);

// elementText(elementAt(from, path)).
std::string textAt(const xmlNode* from, std::initializer_list<std::string_view> path);

// All text below a node, concatenated (a SOAP result that carries XML-escaped text).
std::string contentOf(const xmlNode* node);

// A new document with a root element of that name (no namespace).
XmlDocument newXmlDocument(std::string_view rootName);

// Appends a child element without a namespace; with `text` it holds that text (escaped on output),
// without it the element stays empty.
xmlNode* appendElement(xmlNode* parent, std::string_view name);
xmlNode* appendTextElement(xmlNode* parent, std::string_view name, std::string_view text);

// The element and its content as compact XML text (no declaration, no added white space).
std::string serializeElement(const xmlNode* element);

// The whole document in UTF-8 with its declaration; `indent` lays it out for reading.
std::string serializeDocument(const XmlDocument& doc, bool indent);

}  // namespace integrador
