// The reference fill of a statement template for the tests: the placeholders %d and %s, in order,
// replaced by already rendered values in one pass (a value that itself holds "%s" is not expanded
// again). Surplus placeholders stay as they are; surplus values are ignored.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string fillTemplate(std::string_view sqlTemplate, std::initializer_list<std::string> values) {
  std::string out;
  auto next = values.begin();
  for (size_t i = 0; i < sqlTemplate.size(); ++i) {
    const char c = sqlTemplate[i];
    if (c == '%' && i + 1 < sqlTemplate.size() && (sqlTemplate[i + 1] == 'd' || sqlTemplate[i + 1] == 's') &&
        next != values.end()) {
      out += *next++;
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace testsupport
