#include "erpimport/flatten.h"

#include <cstddef>


namespace integrador {
namespace {

void appendQualifiedName(std::string& out, const xmlChar* name, const xmlNs* ns) {
  if (ns != nullptr && ns->prefix != nullptr) {
    out += reinterpret_cast<const char*>(ns->prefix);
    out += ':';
  }
  out += reinterpret_cast<const char*>(name);
}

void appendAttributeValue(std::string& out, const xmlDoc* doc, const xmlAttr* attr) {
  const xmlNode* child = attr->children;
  if (child == nullptr) return;
  if (child->next == nullptr && child->type == XML_TEXT_NODE && child->content != nullptr) {
    out += reinterpret_cast<const char*>(child->content);
    return;
  }
  xmlChar* value = xmlNodeListGetString(const_cast<xmlDoc*>(doc), child, 1);
  if (value != nullptr) {
    out += reinterpret_cast<const char*>(value);
    xmlFree(value);
  }
}

// Writes a list's lines over its old ones: a line reuses the storage of the line it replaces, so
// documents of the same shape, one after the other, allocate nothing once the first is read.
class LineSink {
 public:
  explicit LineSink(std::vector<std::string>& lines) : lines_(lines) {}
  // An empty line to fill, the next of the list.
  std::string& next() {
    if (used_ == lines_.size()) lines_.emplace_back();
    std::string& line = lines_[used_++];
    line.clear();
    return line;
  }
  // Drops the old lines past the last one written.
  void finish() { lines_.resize(used_); }

 private:
  std::vector<std::string>& lines_;
  std::size_t used_ = 0;
};

// `path` holds the prefix on entry and is restored on exit. The depth is bounded by the
// parser's nesting limit.
void walk(const xmlDoc* doc, const xmlNode* first, std::string& path, LineSink& tags, LineSink& atts) {
  const std::size_t base = path.size();
  for (const xmlNode* node = first; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    path.resize(base);
    if (base != 0) path += '.';
    appendQualifiedName(path, node->name, node->ns);

    const xmlNode* child = node->children;
    if (child != nullptr && child->next == nullptr && child->type == XML_TEXT_NODE) {
      const char* text = child->content != nullptr ? reinterpret_cast<const char*>(child->content) : "";
      std::string& line = tags.next();
      line.reserve(path.size() + 1 + std::char_traits<char>::length(text));
      line += path;
      line += '=';
      line += text;
    }
    for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
      std::string& line = atts.next();
      line += path;
      line += '.';
      appendQualifiedName(line, attr->name, attr->ns);
      line += '=';
      appendAttributeValue(line, doc, attr);
    }
    if (child != nullptr) walk(doc, child, path, tags, atts);
  }
  path.resize(base);
}

bool equalsIgnoringAsciiCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void flattenDocument(const xmlDoc* doc, std::vector<std::string>& tags, std::vector<std::string>& atts) {
  LineSink tagLines(tags);
  LineSink attLines(atts);
  try {
    const xmlNode* root = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
    if (root != nullptr) {
      std::string path;
      walk(doc, root->children, path, tagLines, attLines);
    }
  } catch (...) {
    tags.clear();
    atts.clear();
    throw;
  }
  tagLines.finish();
  attLines.finish();
}

std::optional<std::string_view> findFirstValue(const std::vector<std::string>& lines, std::string_view path) {
  const std::size_t n = path.size();
  for (const auto& line : lines) {
    if (line.size() > n && line[n] == '=' && equalsIgnoringAsciiCase(line.data(), path.data(), n))
      return std::string_view(line).substr(n + 1);
  }
  return std::nullopt;
}

std::vector<std::string> findAllValues(const std::vector<std::string>& lines, std::string_view path) {
  std::vector<std::string> values;
  for (const auto& line : lines) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && std::string_view(line).substr(0, eq) == path) values.push_back(line.substr(eq + 1));
  }
  return values;
}

}  // namespace integrador
