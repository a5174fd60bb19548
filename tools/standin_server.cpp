#include "standin_server.h"

#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "common/soap_client.h"
#include "common/xml_dom.h"

namespace standin {
namespace {

using integrador::XmlDocument;

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Subject and issuer are both the certificate itself, which the "hash" subject key identifier
  // needs.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("stand-in certificate: bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Skips text and comment nodes such as whitespace, and returns null for a null parent, so a
// request without a Body ends in the "no operation" error.
xmlNode* firstElement(const xmlNode* parent) {
  for (xmlNode* c = parent != nullptr ? parent->children : nullptr; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

}  // namespace

SelfSignedCertificate::SelfSignedCertificate() {
  key_ = EVP_EC_gen("P-256");
  cert_ = X509_new();
  if (key_ == nullptr || cert_ == nullptr) throw std::runtime_error("stand-in certificate: out of memory");
  // Version numbers are zero-based, so 2 makes an X.509 v3 certificate, which the extensions below
  // need.
  X509_set_version(cert_, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 16-byte serial a positive ASN.1 INTEGER.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert_));
  BN_free(bn);
  // Back-dated one hour, so a client whose clock is slightly behind still sees the certificate as
  // valid.
  X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert_), 30L * 24 * 3600);
  X509_set_pubkey(cert_, key_);
  X509_NAME* name = X509_get_subject_name(cert_);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("srvIntegradorNDD stand-in (test only)"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equals subject, which makes the certificate self-signed. Together with CA:TRUE and
  // keyCertSign, it can be given to the client as its own trusted CA.
  X509_set_issuer_name(cert_, name);
  addExtension(cert_, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert_, NID_key_usage, "critical,digitalSignature,keyCertSign");
  addExtension(cert_, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  addExtension(cert_, NID_subject_key_identifier, "hash");
  if (X509_sign(cert_, key_, EVP_sha256()) == 0) throw std::runtime_error("stand-in certificate: cannot sign");
}

SelfSignedCertificate::~SelfSignedCertificate() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

std::string SelfSignedCertificate::pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert_);
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so the returned length bounds the string.
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(size));
  BIO_free(bio);
  return text;
}

void SelfSignedCertificate::writePem(const std::string& path) const {
  // Truncates any existing file; a failed open or write shows as a bad stream state and throws.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << pem();
  if (!out) throw std::runtime_error("cannot write " + path);
}

StandInServer::StandInServer(bool https) : https_(https) {
  if (https_) {
    cert_ = std::make_unique<SelfSignedCertificate>();
    // The SSL server is handed the certificate and key pointers. cert_ is declared before server_,
    // so it is destroyed after the server that uses them.
    server_ = std::make_unique<httplib::SSLServer>(cert_->certificate(), cert_->key());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Every path is accepted, so the client's configured URL path never matters.
  server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
  // As a SOAP server does, a GET (a browser, the service's --check) gets a description and
  // touches no queue.
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    report("GET " + req.path);
    res.set_content("Stand-in SOAP service (namespace " + serviceNamespace() + "): POST requests here.\n",
                    "text/plain; charset=utf-8");
  });
}

StandInServer::~StandInServer() { stop(); }

int StandInServer::start(int port, const std::string& host) {
  if (!server_->is_valid()) throw std::runtime_error("stand-in: the server cannot be set up");
  host_ = host;
  // With port 0 httplib picks a free port and returns it; otherwise the bool result is mapped to
  // the port or -1.
  port_ = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host.c_str(), port) ? port : -1);
  if (port_ <= 0) throw std::runtime_error("stand-in: cannot listen on " + host + ":" + std::to_string(port));
  // Waits until the listener is running, so a caller can connect as soon as start returns.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void StandInServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex that waitUnlessStopped waits with, so a delay that is just starting
    // cannot miss the wake-up.
    stopping_ = true;
  }
  stopped_.notify_all();
  // Only a started server has a thread to join. After the first join, a later call only sets the
  // flag again.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string StandInServer::baseUrl() const {
  return std::string(https_ ? "https" : "http") + "://" + (host_.empty() ? "127.0.0.1" : host_) + ":" +
         std::to_string(port_);
}

void StandInServer::setMisbehaviour(const Misbehaviour& m) {
  std::lock_guard<std::mutex> lock(mutex_);
  misbehaviour_ = m;
}

Misbehaviour StandInServer::misbehaviour() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return misbehaviour_;
}

void StandInServer::setReporter(std::function<void(const std::string&)> reporter) {
  std::lock_guard<std::mutex> lock(mutex_);
  reporter_ = std::move(reporter);
}

size_t StandInServer::lastAnswerBytes(const std::string& kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = answerBytes_.find(kind);
  return it != answerBytes_.end() ? it->second : 0;
}

void StandInServer::report(const std::string& line) {
  std::function<void(const std::string&)> r;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The reporter is copied and called outside the lock, so slow output does not hold mutex_ and
    // a reporter that calls back into the server does not deadlock.
    r = reporter_;
  }
  if (r) r(line);
}

bool StandInServer::waitUnlessStopped(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for returns the predicate, so the result is true when the whole delay passed and false
  // when stop interrupted it.
  return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

std::string StandInServer::soapAnswer(const std::string& operation, const std::string& result) const {
  xmlNode* body = nullptr;
  const XmlDocument doc = integrador::newSoapEnvelope(body);
  xmlNode* wrapper = integrador::appendElement(body, operation + "Response");
  const std::string ns = serviceNamespace();
  // Document style puts the wrapper in the default namespace; RPC style uses the prefix ns1. For
  // operation "Send" in document style the answer is SendResponse/SendResult, both in the service
  // namespace; in RPC style it is ns1:SendResponse with an unqualified return.
  xmlNs* service = xmlNewNs(wrapper, BAD_CAST ns.c_str(), documentStyle() ? nullptr : BAD_CAST "ns1");
  xmlSetNs(wrapper, service);
  xmlNode* r = integrador::appendTextElement(wrapper, documentStyle() ? operation + "Result" : "return", result);
  if (documentStyle()) xmlSetNs(r, service);
  return integrador::serializeDocument(doc, false);
}

void StandInServer::serve(const httplib::Request& req, httplib::Response& res) {
  std::string operationName = "?";
  try {
    const XmlDocument request = integrador::parseXmlBytes(req.body);
    const xmlNode* operation = firstElement(integrador::childElement(integrador::rootElement(request), "Body"));
    if (operation == nullptr) throw std::runtime_error("no operation in the SOAP Body");
    operationName = reinterpret_cast<const char*>(operation->name);
    // The kind comes from the subclass and decides whether a Misbehaviour with onlyFor applies.
    const std::string kind = kindOf(operation);
    const Misbehaviour m = misbehaviour();
    const bool misbehave = m.applies(kind);
    report(req.path + " " + operationName + " (" + kind + ")");
    // The delay runs first and the other misbehaviours may follow it. A delay cut short by stop
    // answers 503 with no body.
    if (misbehave && m.delayMs > 0 && !waitUnlessStopped(m.delayMs)) {
      res.status = 503;
      return;
    }
    if (misbehave && m.http500) {
      res.status = 500;
      res.set_content("Internal Server Error (stand-in)", "text/plain");
      return;
    }
    if (misbehave && m.soapFault) {
      res.status = 500;
      res.set_content(soapFaultEnvelope("Stand-in fault for " + operationName), "text/xml; charset=utf-8");
      return;
    }
    // A malformed result still travels in a normal 200 envelope, so only the result text is
    // unreadable to the client.
    const std::string result = misbehave && m.malformed ? malformedResult() : answer(operation);
    res.status = 200;
    res.set_content(soapAnswer(operationName, result), "text/xml; charset=utf-8");
    std::lock_guard<std::mutex> lock(mutex_);
    // Only 200 answers, malformed ones included, are recorded; faults and delays leave the earlier
    // size in place.
    answerBytes_[kind] = res.body.size();
  } catch (const std::exception& e) {
    // Parse errors and exceptions from answer both end here as a SOAP fault with HTTP 500.
    report(std::string("fault: ") + e.what());
    res.status = 500;
    res.set_content(soapFaultEnvelope(e.what()), "text/xml; charset=utf-8");
  }
}

std::string soapFaultEnvelope(const std::string& faultString) {
  xmlNode* body = nullptr;
  const XmlDocument doc = integrador::newSoapEnvelope(body);
  xmlNode* fault = integrador::appendElement(body, "Fault");
  // The Fault element takes the Body's namespace, the SOAP envelope's.
  xmlSetNs(fault, body->ns);
  integrador::appendTextElement(fault, "faultcode", "soap:Server");
  integrador::appendTextElement(fault, "faultstring", faultString);
  return integrador::serializeDocument(doc, false);
}

// Serialises only the root element, so no XML declaration is written.
std::string compactXml(xmlDoc* doc) { return integrador::serializeElement(xmlDocGetRootElement(doc)); }

}  // namespace standin
