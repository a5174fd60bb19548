// The sales (NFC-e "_env.xml" files) read whose rows wait to be stored together, in listing
// order, and their store, one request after the other: as many sales in each as the store takes
// at once (see EventStore::rowsTogether), so that each request's sales are handed on before the
// next request is sent, and a row sees the rows of every sale before it.
//
// Owns its sales. Throws what the store throws: DatabaseError only when the connection is gone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/event_store.h"
#include "database/import_batch.h"
#include "database/records.h"

namespace integrador {

struct WaitingSale {
  ImportBatch::File file;  // to be archived; `stored` is filled in once its row is stored
  RNFCe nfce;
  std::string path;  // its full path: the file in work while its row is stored
};

class WaitingSales {
 public:
  // Full once `perRequest` sales wait (1 at least).
  explicit WaitingSales(size_t perRequest);

  void add(WaitingSale sale) { sales_.push_back(std::move(sale)); }
  bool empty() const { return next_ == sales_.size(); }
  size_t size() const { return sales_.size() - next_; }
  bool full() const { return size() >= perRequest_; }
  // The sale the next request stores first.
  const WaitingSale& front() const { return sales_[next_]; }
  // Every waiting sale, taken out (this one is left empty, with the same limit).
  WaitingSales take() { return std::exchange(*this, WaitingSales(perRequest_)); }

  // A sale taken out, with what its request did with its row: inserted (true) or found (false);
  // nothing when no request stored it (the store takes one row at a time, or the request
  // failed and undid itself): its row is then to be stored alone.
  struct Taken {
    WaitingSale sale;
    std::optional<bool> inserted;
  };
  // Sends the next request and takes its sales out, in listing order: one sale, not stored, where
  // the store takes only one row at a time.
  std::vector<Taken> storeNext(EventStore& store);

 private:
  size_t perRequest_;
  std::vector<WaitingSale> sales_;
  size_t next_ = 0;  // the sales before it are taken out
};

}  // namespace integrador
