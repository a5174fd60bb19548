#include "common/xml_dom.h"

#include "common/libxml_encodings.h"

#include "common/libxml_messages.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace integrador {
namespace {

void initLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    ensureWindows1252Encoding();
  });
}

struct ParserCtxtFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// What the parse in progress on this thread reported: its first error (later ones are mostly
// its echoes) and whether it met an entity declaration.
struct ParseReport {
  std::string firstError;
  bool entityDeclared = false;
};
thread_local ParseReport* currentReport = nullptr;

std::string trimMessage(const char* message) {
  std::string m = message != nullptr ? message : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
  return m;
}

void keepFirstError(void*, xmlErrorPtr error) {
  if (currentReport != nullptr && currentReport->firstError.empty() && error != nullptr &&
      error->level >= XML_ERR_ERROR) {
    std::string m = trimMessage(error->message);
    if (error->line > 0) m += " (line " + std::to_string(error->line) + ")";
    currentReport->firstError = m;
  }
}

// The documents the system reads never declare entities; one that does is stopped at once, so the
// lifted size limits below never meet a self-expanding document.
void refuseEntityDeclaration(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  if (currentReport != nullptr) currentReport->entityDeclared = true;
  xmlStopParser(static_cast<xmlParserCtxt*>(ctx));
}

// The parser reads the text through this, a few kilobytes at a time, rather than from a memory
// input: libxml2 copies a memory input whole, and with an encoding named converts that copy whole
// into another buffer, so a text of 150 MB would cost 300 MB more than its tree.
struct MemoryReader {
  const char* next;
  size_t left;
};

int readMemory(void* context, char* buffer, int len) {
  auto* reader = static_cast<MemoryReader*>(context);
  const size_t n = std::min(reader->left, static_cast<size_t>(std::max(len, 0)));
  std::memcpy(buffer, reader->next, n);
  reader->next += n;
  reader->left -= n;
  return static_cast<int>(n);
}

// Answers carry whole documents in one escaped text, often more than the 10 MB that libxml2
// allows a text node by default: XML_PARSE_HUGE lifts that limit (the transport caps an answer's
// size), and entity declarations are refused instead.
XmlDocument parse(std::string_view data, const char* encoding, int extraOptions) {
  initLibxml();
  if (data.empty()) throw XmlError("Document is empty");
  if (data.size() > static_cast<size_t>(INT_MAX)) throw XmlError("Document is too large");
  std::unique_ptr<xmlParserCtxt, ParserCtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw XmlError("Out of memory while parsing XML");
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE | extraOptions;
  ParseReport report;
  const LibxmlMessages messages;  // an encoding that fails reports through the global handlers
  currentReport = &report;
  ctxt->sax->serror = keepFirstError;
  ctxt->sax->entityDecl = refuseEntityDeclaration;
  // With the encoding named, libxml2 skips a UTF-8 byte-order mark only when it already holds the
  // start of the input; read in pieces, it would take the mark for content.
  const std::string_view input = encoding != nullptr && data.starts_with("\xEF\xBB\xBF") ? data.substr(3) : data;
  MemoryReader reader{input.data(), input.size()};
  XmlDocument doc(xmlCtxtReadIO(ctxt.get(), readMemory, nullptr, &reader, nullptr, encoding, options));
  currentReport = nullptr;
  if (report.entityDeclared) throw XmlError("XML documents that declare entities are not accepted");
  if (!doc || !ctxt->wellFormed) {
    // The encoding's own failure comes first: the parser's error that follows it only says the
    // input ended early.
    std::string first = !messages.first().empty() ? messages.first() : report.firstError;
    if (first.empty()) {
      const xmlError* err = xmlCtxtGetLastError(ctxt.get());
      first = err != nullptr ? trimMessage(err->message) : "";
    }
    throw XmlError(first.empty() ? "XML document is not well-formed" : first);
  }
  return doc;
}

bool nameIs(const xmlNode* node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
         name == reinterpret_cast<const char*>(node->name);
}

const xmlChar* x(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

}  // namespace

XmlDocument parseXmlText(std::string_view utf8) { return parse(utf8, "UTF-8", XML_PARSE_IGNORE_ENC); }

XmlDocument parseXmlBytes(std::string_view bytes) { return parse(bytes, nullptr, 0); }

xmlNode* rootElement(const XmlDocument& doc) {
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (root == nullptr) throw XmlError("XML document has no root element");
  return root;
}

xmlNode* childElement(const xmlNode* parent, std::string_view name) {
  if (parent == nullptr) return nullptr;
  for (xmlNode* c = parent->children; c != nullptr; c = c->next)
    if (nameIs(c, name)) return c;
  return nullptr;
}

xmlNode* elementAt(const xmlNode* from, std::initializer_list<std::string_view> path) {
  const xmlNode* node = from;
  for (std::string_view name : path) {
    node = childElement(node, name);
    if (node == nullptr) return nullptr;
  }
  return const_cast<xmlNode*>(node);
}

std::string textAt(const xmlNode* from, std::initializer_list<std::string_view> path) {
  return elementText(elementAt(from, path));
}

std::string_view elementTextView(const xmlNode* element) {
  if (element == nullptr || element->children == nullptr) return {};
  const xmlNode* only = element->children;
  if (only->next == nullptr && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE))
    return only->content != nullptr ? reinterpret_cast<const char*>(only->content) : "";
  throw XmlError("Element \"" + std::string(reinterpret_cast<const char*>(element->name)) +
                 "\" does not contain a single text node");
}

std::string elementText(const xmlNode* element) { return std::string(elementTextView(element)); }

std::string contentOf(const xmlNode* node) {
  if (node == nullptr) return {};
  // An element of texts alone (the usual SOAP result) is copied once, straight from its nodes.
  if (node->type == XML_ELEMENT_NODE) {
    size_t size = 0;
    bool textsOnly = true;
    for (const xmlNode* c = node->children; c != nullptr && textsOnly; c = c->next) {
      textsOnly = c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE;
      if (textsOnly && c->content != nullptr) size += xmlStrlen(c->content);
    }
    if (textsOnly) {
      std::string text;
      text.reserve(size);
      for (const xmlNode* c = node->children; c != nullptr; c = c->next)
        if (c->content != nullptr) text += reinterpret_cast<const char*>(c->content);
      return text;
    }
  }
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

XmlDocument newXmlDocument(std::string_view rootName) {
  initLibxml();
  XmlDocument doc(xmlNewDoc(BAD_CAST "1.0"));
  if (!doc) throw XmlError("Out of memory while building XML");
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, x(std::string(rootName)), nullptr);
  xmlDocSetRootElement(doc.get(), root);
  return doc;
}

xmlNode* appendElement(xmlNode* parent, std::string_view name) {
  // Built apart and then added, so it takes no namespace from its parent.
  xmlNode* node = xmlNewDocNode(parent->doc, nullptr, x(std::string(name)), nullptr);
  if (node == nullptr) throw XmlError("Out of memory while building XML");
  xmlAddChild(parent, node);
  return node;
}

xmlNode* appendTextElement(xmlNode* parent, std::string_view name, std::string_view text) {
  xmlNode* node = appendElement(parent, name);
  if (!text.empty()) {
    // xmlNewText stores the text as given; the serialiser escapes it (xmlNewChild would not).
    xmlNode* t = xmlNewText(x(std::string(text)));
    if (t == nullptr) throw XmlError("Out of memory while building XML");
    xmlAddChild(node, t);
  }
  return node;
}

std::string serializeElement(const xmlNode* element) {
  const LibxmlMessages messages;
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buf(xmlBufferCreate(), &xmlBufferFree);
  if (!buf) throw XmlError("Out of memory while writing XML");
  if (xmlNodeDump(buf.get(), element->doc, const_cast<xmlNode*>(element), 0, 0) < 0)
    throw XmlError("Cannot write XML" + (messages.first().empty() ? "" : ": " + messages.first()));
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buf.get())),
                     static_cast<size_t>(xmlBufferLength(buf.get())));
}

std::string serializeDocument(const XmlDocument& doc, bool indent) {
  const LibxmlMessages messages;
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc.get(), &mem, &size, "UTF-8", indent ? 1 : 0);
  if (mem == nullptr) throw XmlError("Cannot write XML" + (messages.first().empty() ? "" : ": " + messages.first()));
  std::string text(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
  xmlFree(mem);
  return text;
}

}  // namespace integrador
