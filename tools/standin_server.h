// Common ground of the stand-in servers (tools/): stand-ins for the outside SOAP services the
// system calls, for the tests and for an operator who wants to try the service without them.
//
// A stand-in listens on one address (127.0.0.1 by default) over HTTP, or over HTTPS with a
// self-signed certificate made in memory when it starts (no key is ever stored; the certificate
// alone can be written out for the client's CA setting). It answers SOAP 1.1 POSTs on any path;
// a subclass reads the operation and gives the result text. It can be told to misbehave for every
// request or for one kind of request only: wait first, answer HTTP 500 with a plain body, answer
// a SOAP fault, or give a result text that the client cannot read. A delay ends early when the
// server stops. All methods are thread-safe; requests are served on the server's own threads.
#pragma once

#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace standin {

// A self-signed certificate (and its key) for 127.0.0.1 and localhost, valid from an hour ago for
// 30 days; test use only.
class SelfSignedCertificate {
 public:
  SelfSignedCertificate();
  ~SelfSignedCertificate();
  SelfSignedCertificate(const SelfSignedCertificate&) = delete;
  SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;
  X509* certificate() const { return cert_; }
  EVP_PKEY* key() const { return key_; }
  std::string pem() const;  // the certificate only, PEM
  void writePem(const std::string& path) const;

 private:
  X509* cert_ = nullptr;
  EVP_PKEY* key_ = nullptr;
};

struct Misbehaviour {
  std::string onlyFor;   // empty: every request; else only requests of this kind
  int delayMs = 0;       // wait before answering
  bool http500 = false;  // HTTP 500 with a plain-text body
  bool soapFault = false;
  bool malformed = false;  // a result text the client cannot parse
  bool applies(const std::string& kind) const { return onlyFor.empty() || onlyFor == kind; }
};

class StandInServer {
 public:
  explicit StandInServer(bool https);
  virtual ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  // Listens (port 0: any free port) and serves on a thread; returns the port. Throws
  // std::runtime_error when it cannot listen.
  int start(int port = 0, const std::string& host = "127.0.0.1");
  // Stops serving; waits for the requests in progress (a delay ends at once). Called by the
  // subclass's destructor at the latest.
  void stop();

  int port() const { return port_; }
  bool https() const { return https_; }
  std::string baseUrl() const;
  const SelfSignedCertificate* certificate() const { return cert_.get(); }

  void setMisbehaviour(const Misbehaviour& m);
  Misbehaviour misbehaviour() const;

  // Called with one line per request served (the command-line tools print it).
  void setReporter(std::function<void(const std::string&)> reporter);

  // The body size in octets of the last answer given to a request of this kind (0: none yet).
  size_t lastAnswerBytes(const std::string& kind) const;

 protected:
  // The kind of a request, by its operation element (for Misbehaviour::onlyFor).
  virtual std::string kindOf(const xmlNode* operation) const = 0;
  // The result text for a request; a std::exception thrown here becomes a SOAP fault.
  virtual std::string answer(const xmlNode* operation) = 0;
  virtual std::string malformedResult() const = 0;
  // The service's namespace and the binding style of its answers.
  virtual std::string serviceNamespace() const = 0;
  virtual bool documentStyle() const = 0;  // document: result "<op>Result" in the namespace; RPC: "return"

  void report(const std::string& line);

 private:
  void serve(const httplib::Request& req, httplib::Response& res);
  bool waitUnlessStopped(int ms);
  std::string soapAnswer(const std::string& operation, const std::string& result) const;

  const bool https_;
  std::unique_ptr<SelfSignedCertificate> cert_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string host_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  Misbehaviour misbehaviour_;
  std::function<void(const std::string&)> reporter_;
  std::map<std::string, size_t> answerBytes_;
};

// The SOAP fault envelope a stand-in sends.
std::string soapFaultEnvelope(const std::string& faultString);

// Serialised XML text of a libxml2 document, without declaration.
std::string compactXml(xmlDoc* doc);

}  // namespace standin
