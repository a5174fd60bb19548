// The HTTP transport of both SOAP clients: one POST (or, for the operator's check, one GET) over
// libcurl, HTTP or HTTPS.
//
// Guarantees: TLS peer and host-name checks are always on (the system's CA store, or the PEM
// bundle named by `caFile` in its place); only http:// and https:// addresses are accepted and
// redirects are not followed; connecting is bounded by `connectTimeoutSeconds` and the whole
// exchange by `timeoutSeconds`, so an unanswered request never holds the service thread longer
// than that; an answer body larger than `maxResponseBytes` is abandoned. Any failure to get an
// answer raises TransportError with libcurl's message; an answer with any HTTP status is returned
// (the caller judges the status). Safe to call from any thread; each call has its own handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace integrador {

class TransportError : public std::runtime_error {
 public:
  // How far the request got: the name did not resolve, no connection was made, the TLS
  // handshake or the peer's certificate failed, or something else (the transfer, the set-up).
  enum class Stage { Other, Resolve, Connect, Tls };
  explicit TransportError(const std::string& what, Stage stage = Stage::Other)
      : std::runtime_error(what), stage_(stage) {}
  Stage stage() const { return stage_; }

 private:
  Stage stage_;
};

struct HttpSettings {
  std::string caFile;                   // empty: the system's CA store
  int32_t connectTimeoutSeconds = 30;   // values below 1 take these defaults
  int32_t timeoutSeconds = 300;
  size_t maxResponseBytes = size_t{256} * 1024 * 1024;
};

// Settings from the configured values, a value below 1 taking its default.
HttpSettings makeHttpSettings(const std::string& caFile, int32_t connectTimeoutSeconds, int32_t timeoutSeconds);

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string peerAddress;  // the IP address the request went to
};

// POSTs `body` to `url` with the given header lines ("Name: value").
HttpResponse httpPost(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                      const HttpSettings& settings);

// GETs `url`, with the same checks and bounds.
HttpResponse httpGet(const std::string& url, const HttpSettings& settings);

}  // namespace integrador
