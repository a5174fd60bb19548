#include "erpimport/xml_loader.h"

#include "common/libxml_messages.h"
#include "platform/file_system.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>

namespace integrador {
namespace {

// State of one parse, reached from the SAX callbacks through ctxt->_private.
struct ParseState {
  std::string firstError;   // first error the parser reported
  std::string refusal;      // set when we stopped the parser ourselves
  entityDeclSAXFunc entityDecl = nullptr;  // libxml2's own handler
};

ParseState& stateOf(void* userData) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
  return *static_cast<ParseState*>(ctxt->_private);
}

std::string describe(const xmlError* error) {
  std::string text = error->message != nullptr ? error->message : "XML error";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (error->line > 0 && text.find("line") == std::string::npos) text += " (line " + std::to_string(error->line) + ")";
  return text;
}

// Collects errors instead of printing them.
void onStructuredError(void* userData, xmlErrorPtr error) {
  if (userData == nullptr || error == nullptr || error->level < XML_ERR_ERROR) return;
  auto& st = stateOf(userData);
  if (error->level == XML_ERR_FATAL && st.firstError.empty()) st.firstError = describe(error);
}

// Internal entities are kept (and expanded within the parser's limits); a declaration of an
// external entity, general or parameter, ends the parse: nothing outside the file is ever read.
void onEntityDecl(void* userData, const xmlChar* name, int type, const xmlChar* publicId,
                  const xmlChar* systemId, xmlChar* content) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
  auto& st = stateOf(userData);
  if (type == XML_EXTERNAL_GENERAL_PARSED_ENTITY || type == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY ||
      type == XML_EXTERNAL_PARAMETER_ENTITY || systemId != nullptr) {
    if (st.refusal.empty())
      st.refusal = std::string("external entity '") + reinterpret_cast<const char*>(name) + "' not allowed";
    xmlStopParser(ctxt);
    return;
  }
  if (st.entityDecl != nullptr) st.entityDecl(userData, name, type, publicId, systemId, content);
}

xmlParserInputPtr refuseResolve(void*, const xmlChar*, const xmlChar*) { return nullptr; }

struct CtxtFree {
  void operator()(xmlParserCtxt* ctxt) const {
    if (ctxt->myDoc != nullptr) {
      xmlFreeDoc(ctxt->myDoc);
      ctxt->myDoc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
  }
};

}  // namespace

XmlDocument parseImportXmlBytes(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw XmlLoadError("file too large");
  const LibxmlMessages messages;  // an encoding that fails reports through the global handlers
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(
      xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
  if (!ctxt) {
    if (bytes.empty()) throw XmlLoadError("Document is empty");
    throw XmlLoadError("cannot create the XML parser");
  }
  // Entities are substituted so that values come out resolved; no network; libxml2's limits on
  // entity expansion and depth stay on (no XML_PARSE_HUGE); no DTD loading or validation.
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_COMPACT);
  ParseState state;
  ctxt->_private = &state;
  xmlSAXHandler* sax = ctxt->sax;
  sax->initialized = XML_SAX2_MAGIC;
  sax->serror = onStructuredError;
  sax->error = nullptr;
  sax->warning = nullptr;
  sax->externalSubset = nullptr;  // never fetch a DOCTYPE's SYSTEM subset
  sax->resolveEntity = refuseResolve;
  state.entityDecl = sax->entityDecl;
  sax->entityDecl = onEntityDecl;
  ctxt->loadsubset = 0;
  ctxt->validate = 0;

  xmlParseDocument(ctxt.get());

  if (!state.refusal.empty()) throw XmlLoadError(state.refusal);
  if (!ctxt->wellFormed || ctxt->myDoc == nullptr) {
    // The encoding's own failure first: the parser's error after it only says the input ended.
    if (!messages.first().empty()) throw XmlLoadError(messages.first());
    if (!state.firstError.empty()) throw XmlLoadError(state.firstError);
    const xmlError* last = xmlCtxtGetLastError(ctxt.get());
    if (last != nullptr && last->code != XML_ERR_OK) throw XmlLoadError(describe(last));
    throw XmlLoadError("XML document is not well-formed");
  }
  XmlDocument doc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  return doc;
}

XmlDocument parseImportXmlFile(const std::string& path) {
  // A FIFO that happens to match the folder's pattern does not block the open, and a symbolic
  // link put in place of the file is not read through.
  int error = 0;
  platform::OpenFile file = platform::OpenFile::forReading(path, error);
  if (!file.isOpen()) throw XmlLoadError(platform::errorText(error));
  const platform::EntryStatus st = file.status();
  if (st.error != 0) throw XmlLoadError(platform::errorText(st.error));
  if (st.kind != platform::EntryKind::Regular) throw XmlLoadError("not a regular file");
  if (st.size > kMaxXmlFileSize)
    throw XmlLoadError("file larger than " + std::to_string(kMaxXmlFileSize) + " bytes");
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const int64_t n = file.read(bytes.data() + got, bytes.size() - got, error);
    if (n < 0) throw XmlLoadError(platform::errorText(error));
    if (n == 0) break;  // the file shrank meanwhile: parse what is there
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return parseImportXmlBytes(bytes);
}

}  // namespace integrador
