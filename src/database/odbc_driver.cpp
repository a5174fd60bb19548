#include "database/odbc_driver.h"

#include <optional>

#include "common/ascii_text.h"
#include "platform/system_settings.h"

namespace integrador {
namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

std::string odbcConnectionValue(const std::string& connectionText, const std::string& key) {
  size_t at = 0;
  while (at < connectionText.size()) {
    const size_t equals = connectionText.find('=', at);
    if (equals == std::string::npos) break;
    const std::string name = trimmed(connectionText.substr(at, equals - at));
    size_t end = equals + 1;
    while (end < connectionText.size() && (connectionText[end] == ' ' || connectionText[end] == '\t')) ++end;
    std::string value;
    if (end < connectionText.size() && connectionText[end] == '{') {
      // A braced value may hold ';' and '='; "}}" stands for one '}'.
      for (++end; end < connectionText.size(); ++end) {
        if (connectionText[end] == '}') {
          if (end + 1 < connectionText.size() && connectionText[end + 1] == '}') {
            value += '}';
            ++end;
            continue;
          }
          ++end;
          break;
        }
        value += connectionText[end];
      }
      end = connectionText.find(';', end);
    } else {
      const size_t semicolon = connectionText.find(';', end);
      value = trimmed(connectionText.substr(end, semicolon == std::string::npos ? std::string::npos : semicolon - end));
      end = semicolon;
    }
    if (asciiUpper(name) == asciiUpper(key)) return value;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

std::string odbcDriverFolder(const std::string& connectionText) {
  const std::string driver = odbcConnectionValue(connectionText, "DRIVER");
  if (driver.find_first_of("\\/") != std::string::npos) return folderOf(driver);
  std::optional<std::string> library;
  if (!driver.empty()) library = platform::machineSetting("SOFTWARE\\ODBC\\ODBCINST.INI\\" + driver, "Driver");
  else if (const std::string dsn = odbcConnectionValue(connectionText, "DSN"); !dsn.empty())
    library = platform::machineSetting("SOFTWARE\\ODBC\\ODBC.INI\\" + dsn, "Driver");
  return library ? folderOf(*library) : std::string();
}

}  // namespace integrador
