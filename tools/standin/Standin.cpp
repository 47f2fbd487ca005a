#include "tools/standin/Standin.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace yoxa::standin {

namespace {

// Room for every connection a test or benchmark opens at once, with margin.
constexpr int kListenBacklog = 128;

// A static inside a function is built on first use, so registrars in other source files find the
// list ready whatever order their static objects are built in.
std::vector<TModule>& ModuleList() {
  static std::vector<TModule> modules;
  return modules;
}

}  // namespace

// Meant for objects at namespace scope, which run this before main. The order between source files
// is not fixed, so a module can't count on being registered before another. An empty stopFn is
// allowed; Stop skips it.
TModuleRegistrar::TModuleRegistrar(std::string name, std::function<void(TStandin&)> registerFn,
                                   std::function<void(TStandin&)> stopFn) {
  ModuleList().push_back(TModule{std::move(name), std::move(registerFn), std::move(stopFn)});
}

const std::vector<TModule>& RegisteredModules() { return ModuleList(); }

void TRequestLog::Add(TLoggedRequest request) {
  std::lock_guard<std::mutex> lock(Mutex_);
  Requests_.push_back(std::move(request));
}

// Arrivals are kept apart from finished requests, so a test can see a request whose handler is
// still running: one to "song-late" is here at once, but in Requests_ only after the delay. The
// body has not been read at this point, so the entry holds none.
void TRequestLog::AddArrival(TLoggedRequest request) {
  std::lock_guard<std::mutex> lock(Mutex_);
  Arrivals_.push_back(std::move(request));
}

// Hands out copies, so the caller can go through them without the lock while servers keep logging.
std::vector<TLoggedRequest> TRequestLog::ArrivalsForServer(const std::string& server) const {
  std::lock_guard<std::mutex> lock(Mutex_);
  std::vector<TLoggedRequest> result;
  for (const auto& request : Arrivals_) {
    if (request.Server == server) result.push_back(request);
  }
  return result;
}

std::vector<TLoggedRequest> TRequestLog::Snapshot() const {
  std::lock_guard<std::mutex> lock(Mutex_);
  return Requests_;
}

std::vector<TLoggedRequest> TRequestLog::ForServer(const std::string& server) const {
  std::lock_guard<std::mutex> lock(Mutex_);
  std::vector<TLoggedRequest> result;
  for (const auto& request : Requests_) {
    if (request.Server == server) result.push_back(request);
  }
  return result;
}

size_t TRequestLog::Count() const {
  std::lock_guard<std::mutex> lock(Mutex_);
  return Requests_.size();
}

// Empties both lists under one lock. A request still in its handler can be added to Requests_
// afterwards, with its arrival already gone.
void TRequestLog::Clear() {
  std::lock_guard<std::mutex> lock(Mutex_);
  Requests_.clear();
  Arrivals_.clear();
}

TStandin::TStandin(TStandinOptions options) : Options_(std::move(options)) {
  if (Options_.StateDir.empty()) throw std::runtime_error("stand-in: no state folder given");
  std::filesystem::create_directories(Options_.StateDir);
}

// The server threads use objects this one owns, so they must be joined before the members go.
// After an explicit Stop this runs the modules' stop functions a second time, which they have to
// bear.
TStandin::~TStandin() { Stop(); }

// The same name gives the same server, so several modules can add handlers to one.
httplib::Server& TStandin::Server(const std::string& name) {
  auto& slot = Servers_[name];
  if (!slot) {
    if (Started_) throw std::runtime_error("stand-in: server " + name + " added after start");
    slot = std::make_unique<httplib::Server>();
  }
  return *slot;
}

// The certificates are made anew whenever the server is created, and must be on disk before its
// constructor loads them.
httplib::SSLServer& TStandin::Https() {
  if (!Https_) {
    if (Started_) throw std::runtime_error("stand-in: https server added after start");
    if (!Options_.WithHttps) throw std::runtime_error("stand-in: started without https");
    const auto folder = Options_.StateDir / "tls";
    MakeTestCertificates(folder);
    Https_ = std::make_unique<httplib::SSLServer>((folder / "server.pem").c_str(), (folder / "server.key").c_str());
    if (!Https_->is_valid()) throw std::runtime_error("stand-in: https server could not load its certificate");
  }
  return *Https_;
}

std::filesystem::path TStandin::CaFile() const { return Options_.StateDir / "tls" / "ca.pem"; }

// Ports are known only once Listen has bound the servers. A module's register function runs
// earlier, so it must leave Port and BaseUrl of these servers to its handlers, as the answer to
// request 703 does.
int TStandin::Port(const std::string& name) const {
  if (name == "login") return HttpsPort_;
  if (const auto it = Ports_.find(name); it != Ports_.end()) return it->second;
  if (const auto it = OtherPorts_.find(name); it != OtherPorts_.end()) return it->second;
  throw std::runtime_error("stand-in: no server named " + name);
}

// A port added after Start is found by Port but is missing from the ports file.
void TStandin::AddOtherPort(const std::string& name, int port) { OtherPorts_[name] = port; }

std::string TStandin::BaseUrl(const std::string& name) const {
  const char* scheme = name == "login" ? "https://" : "http://";
  return scheme + std::string("127.0.0.1:") + std::to_string(Port(name));
}

TLoggedRequest TStandin::Entry(const std::string& server, const httplib::Request& request) {
  TLoggedRequest entry;
  entry.Server = server;
  entry.Method = request.method;
  entry.Path = request.path;
  // The query comes from the raw target and stays percent-encoded: "/ad/1.htm?x=a%20b" logs
  // "x=a%20b".
  const auto question = request.target.find('?');
  if (question != std::string::npos) entry.Query = request.target.substr(question + 1);
  for (const auto& [key, value] : request.headers) entry.Headers.emplace(key, value);
  entry.Body = request.body;
  return entry;
}

// Binding happens on the caller's thread, so port is set on return; only the accept loop moves to
// a thread of its own.
void TStandin::Listen(httplib::Server& server, int& port, const std::string& name) {
  // Logged once the handler has run (the body has been read then), before
  // the response goes out, so a client that got its answer finds its request
  // in the log.
  server.set_pre_routing_handler([this, name](const httplib::Request& request, httplib::Response&) {
    Log_.AddArrival(Entry(name, request));
    // Unhandled lets the request go on to its normal handler.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_post_routing_handler(
      [this, name](const httplib::Request& request, httplib::Response&) { Log_.Add(Entry(name, request)); });
  // The listening socket's TCP_NODELAY is inherited by every accepted one:
  // a reply's header and body go out at once instead of the body waiting for
  // the client's delayed acknowledgement of the header (about 40 ms a reply
  // on a kept-alive connection).
  server.set_tcp_nodelay(true);
  // The library listens with a backlog of 5: a client opening ten connections
  // at once (a segmented download) overflows it, and the kernel drops the SYN
  // it has no room for, which the client sends again only a second later. The
  // listening socket is kept here and given a backlog that fits such a burst.
  int listening = -1;
  server.set_socket_options([&listening](socket_t sock) {
    // A callback of our own replaces the library's default options, so they are applied here by
    // hand.
    httplib::default_socket_options(sock);
    listening = sock;
  });
  port = server.bind_to_any_port("127.0.0.1");
  // The callback above refers to the local variable listening, so it must not outlive this
  // function.
  server.set_socket_options(httplib::default_socket_options);
  if (port <= 0) throw std::runtime_error("stand-in: cannot bind server " + name);
  // Calling listen again on a socket that already listens only changes its backlog.
  if (listening >= 0 && ::listen(listening, kListenBacklog) != 0) {
    throw std::runtime_error("stand-in: cannot listen on server " + name);
  }
  Threads_.emplace_back([&server] { server.listen_after_bind(); });
}

void TStandin::Start() {
  if (Started_) return;
  // Modules create their servers here, so this has to come before Started_ is set and before the
  // loop that binds them.
  for (const auto& module : RegisteredModules()) module.Register(*this);
  // Creates the HTTPS server even if no module asked for it.
  if (Options_.WithHttps) Https();
  Started_ = true;
  for (auto& [name, server] : Servers_) Listen(*server, Ports_[name], name);
  if (Https_) Listen(*Https_, HttpsPort_, "login");
  // listen_after_bind runs on its thread; wait until every server accepts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto allRunning = [this] {
    for (auto& [name, server] : Servers_) {
      if (!server->is_running()) return false;
    }
    return !Https_ || Https_->is_running();
  };
  while (!allRunning()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("stand-in: servers did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // One line for each server, name and port, such as "song1 40123".
  std::string ports;
  for (const auto& [name, port] : Ports_) ports += name + " " + std::to_string(port) + "\n";
  for (const auto& [name, port] : OtherPorts_) ports += name + " " + std::to_string(port) + "\n";
  if (Https_) ports += "login " + std::to_string(HttpsPort_) + "\n";
  const auto file = Options_.StateDir / "ports";
  const auto temporary = Options_.StateDir / "ports.tmp";
  {
    // The inner block closes the stream, which writes out its buffer, before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << ports;
    if (!out) throw std::runtime_error("stand-in: cannot write " + file.string());
  }
  // Renaming within one folder swaps the file in whole, so a reader never sees half a list. It
  // happens after every server accepts, so the ports in it can be used at once.
  std::filesystem::rename(temporary, file);
}

// Joining waits for handlers that are still busy, so a module's stop function can release what its
// handlers used. Started_ stays set, so an object serves for one run only.
void TStandin::Stop() {
  for (auto& [name, server] : Servers_) server->stop();
  if (Https_) Https_->stop();
  for (auto& thread : Threads_) {
    if (thread.joinable()) thread.join();
  }
  Threads_.clear();
  const auto& modules = RegisteredModules();
  // Reverse order: modules registered as A, B, C stop as C, B, A.
  for (auto module = modules.rbegin(); module != modules.rend(); ++module) {
    if (module->Stop) module->Stop(*this);
  }
}

namespace {

struct TKeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TCertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyDeleter>;
using TCert = std::unique_ptr<X509, TCertDeleter>;

TKey NewKey() {
  TKey key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("stand-in: cannot make a key");
  return key;
}

// Values such as "hash" and "keyid:always" are worked out from the two certificates, so the
// subject's public key, and the issuer's own key identifier, must already be in place.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("stand-in: bad certificate extension");
  // The certificate keeps a copy, so ext is still ours to free; -1 appends it.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Leaves the issuer, the extensions and the signature to the caller. Version 2 means X.509 v3, as
// the field counts from zero, and extensions need v3. The start lies an hour back, so a client
// whose clock is slightly behind accepts it; the end is 365 days ahead.
TCert NewCertificate(EVP_PKEY* key, const char* commonName, long serial) {
  TCert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 365);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return cert;
}

// The callback returns 0 on failure, as OpenSSL's PEM writers do. The file is closed before that
// is checked, so the throw leaves no handle open.
void WritePem(const std::filesystem::path& file, const std::function<int(FILE*)>& write) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) throw std::runtime_error("stand-in: cannot write " + file.string());
  const int ok = write(out);
  std::fclose(out);
  if (!ok) throw std::runtime_error("stand-in: cannot write " + file.string());
}

}  // namespace

void MakeTestCertificates(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // Issuer and serial together identify a certificate, and the CA's name is the same in every run,
  // so the serial comes from the clock. The mask keeps it from being negative.
  const auto serial = static_cast<long>(std::chrono::system_clock::now().time_since_epoch().count() & 0x7fffffff);

  TKey caKey = NewKey();
  TCert ca = NewCertificate(caKey.get(), "YoXa stand-in test CA", serial);
  // Subject and issuer are the same: the CA signs itself.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // The signature covers all the fields and extensions, so it comes after them; a later change
  // would make it invalid.
  if (!X509_sign(ca.get(), caKey.get(), EVP_sha256())) throw std::runtime_error("stand-in: cannot sign CA");

  TKey serverKey = NewKey();
  TCert server = NewCertificate(serverKey.get(), "127.0.0.1", serial + 1);
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  // Clients match the address they connect to against this list, and BaseUrl uses 127.0.0.1.
  AddExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  if (!X509_sign(server.get(), caKey.get(), EVP_sha256()))
    throw std::runtime_error("stand-in: cannot sign certificate");

  // The CA's key is not written and is gone when this function returns, so a new server
  // certificate needs a new CA, and clients must then load the new ca.pem.
  WritePem(folder / "ca.pem", [&](FILE* out) { return PEM_write_X509(out, ca.get()); });
  WritePem(folder / "server.pem", [&](FILE* out) { return PEM_write_X509(out, server.get()); });
  // No cipher is given, so the key is stored unencrypted and the server loads it without a
  // password.
  WritePem(folder / "server.key", [&](FILE* out) {
    return PEM_write_PrivateKey(out, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  std::filesystem::permissions(folder / "server.key",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace yoxa::standin
