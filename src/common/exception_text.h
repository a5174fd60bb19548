// The text an error message shows for an exception caught with catch (...).
#pragma once

#include <exception>
#include <string>

namespace integrador {

// what() of a std::exception, else "unknown error". Throws only what building the text throws.
inline std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace integrador
