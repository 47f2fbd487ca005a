#pragma once
// The client's exception hierarchy. A status of the service travels as the
// message of an EYoxaStatusError ("997", "-1" ...), exactly as the pages expect.
#include <stdexcept>
#include <string>

namespace yoxa {

class EYoxaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file could not be read or written; the message names the file.
class EFileError : public EYoxaError {
 public:
  using EYoxaError::EYoxaError;
};

// Text that should be a number, a date or a code is not (Delphi's EConvertError).
class EConvertError : public EYoxaError {
 public:
  using EYoxaError::EYoxaError;
};

// Bytes from outside (a reply, a store, a file) do not have the expected form.
class EFormatError : public EYoxaError {
 public:
  using EYoxaError::EYoxaError;
};

// A network transfer failed (connection, TLS, HTTP status, time-out, cancel).
class ENetworkError : public EYoxaError {
 public:
  using EYoxaError::EYoxaError;
};

// A request of the service ended with a status other than "000"; what() is the status.
class EYoxaStatusError : public EYoxaError {
 public:
  explicit EYoxaStatusError(const std::string& status) : EYoxaError(status) {}
  std::string Status() const { return what(); }
};

}  // namespace yoxa
