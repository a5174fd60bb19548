#include <exception>

#include "common/conversions.h"
#include "common/exception_text.h"
#include "erpimport/flatten.h"
#include "erpimport/text_positions.h"
#include "erpimport/document_reader.h"
#include "erpimport/xml_loader.h"

namespace integrador {

bool tryLoadXMLFile(const std::string& fileName, DocumentLists lists, std::string& failure) {
  lists.currentFileName = fileName;
  try {
    XmlDocument doc = parseImportXmlFile(fileName);
    // The lines are written over the previous file's, reusing their storage; the tree is released
    // at once: nothing reads it after the flattening.
    flattenDocument(doc.get(), lists.tags, lists.atts);
    lists.xmlFileName = fileName;
    return true;
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  return false;
}

bool loadXMLFile(const std::string& fileName, DocumentLists lists, Env& env) {
  std::string failure;
  if (tryLoadXMLFile(fileName, lists, failure)) return true;
  env.log(lists.currentFileName + ": " + failure, LogLevel::Error);
  return false;
}

std::string TagReader::getStrFromTag(const std::string& path) const {
  const auto value = findFirstValue(tags_, path);
  return value ? std::string(*value) : std::string();
}

std::string TagReader::getStrFromAtt(const std::string& path) const {
  const auto value = findFirstValue(atts_, path);
  return value ? std::string(*value) : std::string();
}

std::vector<std::string> TagReader::getArrayFromTag(const std::string& path) const {
  return findAllValues(tags_, path);
}

namespace {

std::string tagReaderError(const char* fixedText, const std::string& path, const std::string& fileName,
                           const std::exception& conversionError) {
  return std::string(fixedText) + path + " nfce " + fileName + "\r\n" + conversionError.what();
}

}  // namespace

int32_t TagReader::getIntFromTag(const std::string& path) const {
  try {
    return strToInt(getStrFromTag(path));
  } catch (const EConvertError& e) {
    throw EConvertError(tagReaderError("Erro in getIntFromTag: tag ", path, fileName_, e));
  }
}

namespace {

// "dd/mm/yyyy" from the head of an XML date (yyyy-mm-dd...).
std::string brazilianDateOf(const std::string& value) {
  return copyChars(value, 9, 2) + "/" + copyChars(value, 6, 2) + "/" + copyChars(value, 1, 4);
}

}  // namespace

TDateTime TagReader::getDateFromTag(const std::string& path) const {
  try {
    return strToDate(brazilianDateOf(getStrFromTag(path)));
  } catch (const EConvertError& e) {
    throw EConvertError(tagReaderError("Erro in getDateFromTag: tag ", path, fileName_, e));
  }
}

// The clock time as written: a zone offset after the seconds plays no part.
TDateTime TagReader::getDateTimeFromTag(const std::string& path) const {
  try {
    const std::string value = getStrFromTag(path);
    return strToDateTime(brazilianDateOf(value) + " " + copyChars(value, 12, 8));
  } catch (const EConvertError& e) {
    throw EConvertError(tagReaderError("Erro in getDateTimeFromTag: tag ", path, fileName_, e));
  }
}

std::string TagReader::getTimeFromTag(const std::string& path) const {
  const std::string value = getStrFromTag(path);
  return copyChars(value, 12, 8);
}

}  // namespace integrador
