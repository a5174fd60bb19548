// A connection to the back-office database.
//
// Placeholder of the session seam: the Firebird and Oracle backends implement it.
#pragma once

namespace integrador {

class Session {
 public:
  virtual ~Session() = default;
};

}  // namespace integrador
