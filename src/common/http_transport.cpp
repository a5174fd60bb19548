#include "common/http_transport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "common/progress.h"

namespace integrador {
namespace {

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
  std::string* body;
  size_t limit;
  CURL* curl;
  bool overflow = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // With its announced length the body takes its whole room at once, instead of growing by
  // copies that would briefly hold it about twice.
  curl_off_t announced = -1;
  if (sink->body->empty() && curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
      announced > 0 && static_cast<curl_off_t>(n) < announced &&
      static_cast<unsigned long long>(announced) <= sink->limit)
    sink->body->reserve(static_cast<size_t>(announced));
  if (sink->body->size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->body->append(data, n);
  return n;
}

template <typename T>
void set(CURL* curl, CURLoption option, T value) {
  const CURLcode rc = curl_easy_setopt(curl, option, value);
  if (rc != CURLE_OK) throw TransportError(std::string("HTTP client setup failed: ") + curl_easy_strerror(rc));
}

TransportError::Stage stageOf(CURL* curl, CURLcode rc) {
  using Stage = TransportError::Stage;
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return Stage::Resolve;
    case CURLE_COULDNT_CONNECT:
      return Stage::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
      return Stage::Tls;
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connectedAfter = 0;  // 0: the connection was never made
      curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectedAfter);
      return connectedAfter == 0 ? Stage::Connect : Stage::Other;
    }
    default:
      return Stage::Other;
  }
}

}  // namespace

HttpSettings makeHttpSettings(const std::string& caFile, int32_t connectTimeoutSeconds, int32_t timeoutSeconds) {
  HttpSettings s;
  s.caFile = caFile;
  if (connectTimeoutSeconds > 0) s.connectTimeoutSeconds = connectTimeoutSeconds;
  if (timeoutSeconds > 0) s.timeoutSeconds = timeoutSeconds;
  return s;
}

namespace {

// One request: a POST of `body` when there is one, else a GET.
HttpResponse perform(const std::string& url, const std::string* body, const std::vector<std::string>& headers,
                     const HttpSettings& settings) {
  initCurl();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw TransportError("HTTP client setup failed");
  std::unique_ptr<curl_slist, SlistFree> list;
  auto addHeader = [&list](const char* line) {
    curl_slist* head = curl_slist_append(list.get(), line);  // the same head once the list exists
    if (head == nullptr) throw TransportError("HTTP client setup failed: out of memory");
    if (!list) list.reset(head);
  };
  for (const auto& h : headers) addHeader(h.c_str());
  addHeader("Expect:");  // no "100-continue" round trip for larger bodies

  HttpResponse response;
  CURL* c = curl.get();
  Sink sink{&response.body, settings.maxResponseBytes, c};
  char error[CURL_ERROR_SIZE] = {0};
  set(c, CURLOPT_ERRORBUFFER, error);
  set(c, CURLOPT_URL, url.c_str());
  set(c, CURLOPT_PROTOCOLS_STR, "http,https");
  set(c, CURLOPT_FOLLOWLOCATION, 0L);
  set(c, CURLOPT_NOSIGNAL, 1L);
  if (body != nullptr) {
    set(c, CURLOPT_POST, 1L);
    set(c, CURLOPT_POSTFIELDS, body->data());
    set(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  set(c, CURLOPT_HTTPHEADER, list.get());
  set(c, CURLOPT_WRITEFUNCTION, &collect);
  set(c, CURLOPT_WRITEDATA, &sink);
  set(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connectTimeoutSeconds));
  set(c, CURLOPT_TIMEOUT, static_cast<long>(settings.timeoutSeconds));
  set(c, CURLOPT_SSL_VERIFYPEER, 1L);
  set(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) set(c, CURLOPT_CAINFO, settings.caFile.c_str());

  const CURLcode rc = curl_easy_perform(c);
  markProgress();
  if (rc != CURLE_OK) {
    if (sink.overflow)
      throw TransportError("Answer from " + url + " is larger than " + std::to_string(settings.maxResponseBytes) +
                           " bytes");
    std::string message = curl_easy_strerror(rc);
    if (error[0] != '\0') message += std::string(": ") + error;
    throw TransportError(message, stageOf(c, rc));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  char* ip = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr) response.peerAddress = ip;
  return response;
}

}  // namespace

HttpResponse httpPost(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                      const HttpSettings& settings) {
  return perform(url, &body, headers, settings);
}

HttpResponse httpGet(const std::string& url, const HttpSettings& settings) {
  return perform(url, nullptr, {}, settings);
}

}  // namespace integrador
