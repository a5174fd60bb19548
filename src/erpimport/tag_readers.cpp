// Loading of an import file into FTags/FAtts and the typed readers on those lists.
#include <exception>

#include "common/conversions.h"
#include "erpimport/flatten.h"
#include "erpimport/text_positions.h"
#include "erpimport/xml_loader.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/daily_log.h"

namespace integrador {

bool TDM_INTEGRADOR::loadXMLFile(const std::string& fileName) {
  FCurrentFileName = fileName;
  try {
    XmlDocument doc = parseImportXmlFile(fileName);
    std::vector<std::string> tags;
    std::vector<std::string> atts;
    tags.reserve(FTags.size());
    atts.reserve(FAtts.size());
    flattenDocument(doc.get(), tags, atts);
    // The tree is released at once: nothing reads it after the flattening.
    FTags = std::move(tags);
    FAtts = std::move(atts);
    FXMLFileName = fileName;
    return true;
  } catch (const std::exception& e) {
    writeLog(FCurrentFileName + ": " + e.what(), LogLevel::Error);
  } catch (...) {
    writeLog(FCurrentFileName + ": unknown error", LogLevel::Error);
  }
  return false;
}

std::string TDM_INTEGRADOR::getStrFromTag(const std::string& path) const {
  const auto value = findFirstValue(FTags, path);
  return value ? std::string(*value) : std::string();
}

std::string TDM_INTEGRADOR::getStrFromAtt(const std::string& path) const {
  const auto value = findFirstValue(FAtts, path);
  return value ? std::string(*value) : std::string();
}

TDM_INTEGRADOR::TArrayString TDM_INTEGRADOR::getArrayFromTag(const std::string& path) const {
  return findAllValues(FTags, path);
}

namespace {

std::string tagReaderError(const char* fixedText, const std::string& path, const std::string& fileName,
                           const std::exception& conversionError) {
  return std::string(fixedText) + path + " nfce " + fileName + "\r\n" + conversionError.what();
}

}  // namespace

int32_t TDM_INTEGRADOR::getIntFromTag(const std::string& path) const {
  try {
    return strToInt(getStrFromTag(path));
  } catch (const EConvertError& e) {
    throw EConvertError(tagReaderError("Erro in getIntFromTag: tag ", path, FXMLFileName, e));
  }
}

namespace {

// "dd/mm/yyyy" from the head of an XML date (yyyy-mm-dd...).
std::string brazilianDateOf(const std::string& value) {
  return copyChars(value, 9, 2) + "/" + copyChars(value, 6, 2) + "/" + copyChars(value, 1, 4);
}

}  // namespace

TDateTime TDM_INTEGRADOR::getDateFromTag(const std::string& path) const {
  try {
    return strToDate(brazilianDateOf(getStrFromTag(path)));
  } catch (const EConvertError& e) {
    throw EConvertError(tagReaderError("Erro in getDateFromTag: tag ", path, FXMLFileName, e));
  }
}

// The clock time as written: a zone offset after the seconds plays no part.
TDateTime TDM_INTEGRADOR::getDateTimeFromTag(const std::string& path) const {
  try {
    const std::string value = getStrFromTag(path);
    return strToDateTime(brazilianDateOf(value) + " " + copyChars(value, 12, 8));
  } catch (const EConvertError& e) {
    throw EConvertError(tagReaderError("Erro in getDateTimeFromTag: tag ", path, FXMLFileName, e));
  }
}

std::string TDM_INTEGRADOR::getTimeFromTag(const std::string& path) const {
  const std::string value = getStrFromTag(path);
  return copyChars(value, 12, 8);
}

}  // namespace integrador
