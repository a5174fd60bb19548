// Flattening of an XML tree into path=value lines, and lookups on such lines.
//
// A path joins, with ".", the qualified names of the elements from a child of the document
// element down to the element itself; the document element's name and attributes are never
// recorded. `tags` gets one line "path=text" per text element (an element whose only child is
// a text node), `atts` one line "path.attribute=value" per attribute, both in document order,
// repeated paths kept. Values are UTF-8, untrimmed, and may hold "=" and line breaks.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace integrador {

// Replaces the lines of `tags` and `atts` with those of `doc`, reusing the old lines' storage. If
// it throws (out of memory), both lists are left empty.
void flattenDocument(const xmlDoc* doc, std::vector<std::string>& tags, std::vector<std::string>& atts);

// Value of the first line that begins with `path` followed by "=", the path compared without
// regard to (ASCII) letter case; nothing when no line matches.
std::optional<std::string_view> findFirstValue(const std::vector<std::string>& lines, std::string_view path);

// Values of every line whose part before its first "=" equals `path` exactly, in list order.
std::vector<std::string> findAllValues(const std::vector<std::string>& lines, std::string_view path);

}  // namespace integrador
