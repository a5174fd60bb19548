// The checks on names from outside that become file names below a folder.
//
// Properties, besides the sanitizers: a name relativePathBelow accepts never leaves the folder (no
// ".." component, not absolute, no drive, no "\" or NUL left, its lexical normal form below the
// folder) and is the name itself with "/" for "\"; a name isPlainFileName accepts never leaves the
// folder nor names a subfolder's file.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/safe_path.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);

  if (const auto relative = integrador::relativePathBelow(name)) {
    FUZZ_CHECK(fuzzsupport::whyItLeaves(*relative).empty(),
               "accepted \"" + std::string(name) + "\": " + fuzzsupport::whyItLeaves(*relative));
    std::string expected(name);
    for (char& c : expected)
      if (c == '\\') c = '/';
    FUZZ_CHECK(*relative == expected, "accepted \"" + std::string(name) + "\" as \"" + *relative + "\"");
  }

  if (integrador::isPlainFileName(name)) {
    FUZZ_CHECK(fuzzsupport::whyItLeaves(name).empty(),
               "plain file name \"" + std::string(name) + "\": " + fuzzsupport::whyItLeaves(name));
    FUZZ_CHECK(name.find_first_of("/\\") == std::string_view::npos, "plain file name \"" + std::string(name) + "\"");
  }
  return 0;
}
