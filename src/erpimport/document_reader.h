// The import's document readers: the file loaded last, flattened into tag and attribute paths
// (see flatten.h), the typed tag readers on those lists, and the readers that fill an event
// record from them, with the event store for what a document needs from the database (the row a
// cancellation completes, the point of sale of a voiding).
//
// The lists are the caller's (the integrator keeps them between files): `loadXMLFile` replaces
// them, the readers only read them. loadXMLFile never throws: a file that cannot be read or
// parsed is logged ("<file>: <reason>") and gives false, keeping the previous lists (memory
// running out while the lines are written leaves them empty instead). The string
// readers never throw; the integer, date and date-time readers throw EConvertError with the
// message "Erro in get...FromTag: tag <path> nfce <file>" CR LF "<conversion error>". The record
// readers let conversion and database errors through.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/env.h"
#include "database/event_store.h"
#include "database/records.h"

namespace integrador {

// The lists of the document loaded last, borrowed from their owner.
struct DocumentLists {
  std::vector<std::string>& tags;
  std::vector<std::string>& atts;
  std::string& xmlFileName;      // the file the lists came from
  std::string& currentFileName;  // the file tried last (also when it failed to load)
};

bool loadXMLFile(const std::string& fileName, DocumentLists lists, Env& env);
// loadXMLFile that hands the reason of a failure back in `failure` instead of logging it.
bool tryLoadXMLFile(const std::string& fileName, DocumentLists lists, std::string& failure);

// Typed readers over the lists (a path is the dotted element path; see flatten.h).
class TagReader {
 public:
  TagReader(const std::vector<std::string>& tags, const std::vector<std::string>& atts, const std::string& fileName)
      : tags_(tags), atts_(atts), fileName_(fileName) {}

  std::string getStrFromTag(const std::string& path) const;
  std::string getStrFromAtt(const std::string& path) const;
  std::vector<std::string> getArrayFromTag(const std::string& path) const;
  int32_t getIntFromTag(const std::string& path) const;
  TDateTime getDateFromTag(const std::string& path) const;
  TDateTime getDateTimeFromTag(const std::string& path) const;
  std::string getTimeFromTag(const std::string& path) const;

 private:
  const std::vector<std::string>& tags_;
  const std::vector<std::string>& atts_;
  const std::string& fileName_;
};

// A cancellation reader's lookup of the stored sale it completes, by the sale's access key (%s),
// spelt for a back office that names its tables TOFF_ (Oracle with OraclePrefixo 0) and for the
// others; either is rewritten by adjustTablePrefix.
struct SaleLookup {
  const char* toffTemplate;
  const char* tfisTemplate;
};
extern const SaleLookup kSatSaleLookup;   // the SAT sale of a CF-e cancellation
extern const SaleLookup kNFCeSaleLookup;  // the NFC-e sale of a cancellation event

// The lookup's template as it runs on a back office (before its key is bound), and the table it
// reads there.
std::string saleLookupTemplate(const SaleLookup& lookup, bool oracle, int32_t oraclePrefixo);
std::string saleLookupTable(const SaleLookup& lookup, bool oracle, int32_t oraclePrefixo);

// The record readers of the document the tag reader reads.
class DocumentReader : public TagReader {
 public:
  DocumentReader(const TagReader& tags, EventStore store) : TagReader(tags), store_(store) {}

  void readNFCe(RNFCe& nfce);
  void readCFe(RCFe& cfe);
  void readCFeCanc(RCFe& cfe);
  void readEventoNFCe(RNFCe& nfce);
  void readInutNFe(RNFCe& nfce, const std::string& fileName);
  void readInutNFeIntervalo(ArNFCe& nfces, const std::string& fileName);
  // Shared by the voiding readers: the point of sale from the file name, else from getPDVEvento;
  // the row of a homologated voiding (number nNFIni + offset; the COO given, or from the
  // justification's "COO:" when none is).
  RPDVEvento voidingPointOfSale(const RPDVEvento& fromName);
  void fillVoiding(RNFCe& nfce, const RPDVEvento& pdv, int32_t offset, std::optional<int32_t> coo);

 private:
  using TArrayString = std::vector<std::string>;
  // The stored rows a document completes, found by `lookup` with its key bound as the document
  // has it. storedColumn names a column of the same table.
  std::unique_ptr<Query> storedRows(const SaleLookup& lookup, const std::string& key);
  std::string storedColumn(const char* name) const;
  bool namesTablesToff() const { return store_.backOffice().oracle && store_.backOffice().oraclePrefixo == 0; }
  RPDVEvento getPDVEvento(const std::string& cnpj, const TDateTime& movimento, int32_t serie, int32_t modelo) {
    return store_.getPDVEvento(cnpj, movimento, serie, modelo);
  }

  EventStore store_;
};

}  // namespace integrador
