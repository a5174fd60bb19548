#include "erpimport/waiting_sales.h"

#include <algorithm>
#include <utility>

namespace integrador {

WaitingSales::WaitingSales(size_t perRequest) : perRequest_(std::max<size_t>(perRequest, 1)) {}

std::vector<WaitingSales::Taken> WaitingSales::storeNext(EventStore& store) {
  const size_t rows = store.rowsTogether(size());  // at most size()
  std::optional<std::vector<bool>> inserted;
  if (rows >= 2) {
    std::vector<const RNFCe*> nfces;
    for (size_t i = 0; i < rows; ++i) nfces.push_back(&sales_[next_ + i].nfce);
    inserted = store.storeEventoNFCeTogether(nfces);
  }
  std::vector<Taken> taken;
  for (size_t i = 0; i < std::max<size_t>(rows, 1); ++i)
    taken.push_back(Taken{std::move(sales_[next_ + i]), inserted ? std::optional<bool>((*inserted)[i]) : std::nullopt});
  next_ += taken.size();
  return taken;
}

}  // namespace integrador
