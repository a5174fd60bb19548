// Realistic authorised NFC-e 4.00 documents for the import benchmark: about 6 KB, ten items,
// the point-of-sale observation texts, a distinct number per index, and the row the import is
// expected to store for each.
#pragma once

#include <string>

#include "database/records.h"

namespace bench {

struct GeneratedNFCe {
  std::string fileName;  // "<access key>_env.xml"
  std::string xml;
  integrador::RNFCe row;  // what readNFCe yields for it
};

GeneratedNFCe makeNFCe(int index);

}  // namespace bench
