// SPDX-License-Identifier: MIT
#include "tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace vorpa {
namespace watch {
namespace {

// Runs real TLS handshakes in memory against server contexts that configureTls() has set up, and
// compares the error strings it returns for configurations it refuses. The fixture makes keys and
// certificates with the openssl program before a suite's first test; serverConfig() and client()
// then describe the two ends from those files. shake() drives both ends until they finish or one
// fails, and hands back what was agreed in a Handshake. Tests build a fresh server context for
// each configuration, since the settings go into the context. The owning pointers release each
// OpenSSL object with its matching free function.
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  // Drops one reference, the counterpart of the one SSL_get1_session() takes in shake().
  void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};
using Ssl = std::unique_ptr<SSL, SslFree>;
using SslContext = std::unique_ptr<SSL_CTX, SslFree>;
using Session = std::unique_ptr<SSL_SESSION, SslFree>;

// Keys and certificates made once for every test, with the openssl program:
//   server      self-signed, the server's (ECDSA, P-256)
//   rsa         self-signed, a server's with an RSA key
//   ca          self-signed, the CA of client certificates
//   client      signed by ca, for TLS clients
//   serverish   signed by ca, for TLS servers only
//   stranger    self-signed, for TLS clients
//   other.key   a key of no certificate
class TlsFiles : public ::testing::Test {
 protected:
  // gtest calls this once before the first test of a suite. ClientCertificates inherits it and is
  // a suite of its own, so the files are made anew for it and dir_ then points to another
  // directory. A failure is only recorded in ok_ here; SetUp() reports it.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // The chain stops at the first command that fails, and its order matters: signedAs() names
    // ca.crt and ca.key, so "ca" must come before "client" and "serverish", and server.key must
    // exist before pkey encrypts a copy of it. The RSA pair calls run() directly because make()
    // makes P-256 keys only.
    ok_ = !dir_->path().empty() && make("server", "") && make("ca", "") &&
          run("req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=rsa -keyout " + at("rsa.key") +
              " -out " + at("rsa.crt")) &&
          make("client", signedAs("clientAuth")) && make("serverish", signedAs("serverAuth")) &&
          make("stranger", "-addext extendedKeyUsage=clientAuth") && make("other", "") &&
          run("pkey -in " + at("server.key") + " -aes128 -passout pass:secret -out " +
              at("encrypted.key"));
    // The PEM header and footer are well formed but the text between has colons, which base64 has
    // not. A reader therefore finds a certificate block and fails while decoding it, a different
    // path from a file with no certificate at all.
    dir_->write("garbage",
                "-----BEGIN CERTIFICATE-----\nnot snapshot::base64\n-----END CERTIFICATE-----\n");
  }
  static void TearDownTestSuite() { delete dir_; }

  // A fatal failure in SetUp() keeps gtest from running the test body, so a missing key file shows
  // up as this message and not as a string of odd handshake results.
  void SetUp() override { ASSERT_TRUE(ok_) << "the openssl program failed"; }

  static std::string at(const std::string& name) { return dir_->at(name); }

  // Whatever is not set here keeps the default of TlsServerConfig, which several tests rely on.
  // clientCa is a full file name in the directory, such as "ca.crt", while client() takes a name
  // without its extension, such as "client".
  static TlsServerConfig serverConfig(ClientAuth clientAuth = ClientAuth::kNoClientCert,
                                      const std::string& clientCa = "") {
    TlsServerConfig tls;
    tls.certFile = at("server.crt");
    tls.keyFile = at("server.key");
    // An empty name must stay empty: at("") would give the directory's path with a slash after it,
    // which is a file name to configureTls() and not "no CA".
    tls.clientCaFile = clientCa.empty() ? "" : at(clientCa);
    tls.clientAuth = clientAuth;
    return tls;
  }

  // A client that presents name's certificate (none for an empty name)
  // and checks nothing of the server's.
  static SslContext client(const std::string& name, int maxVersion = 0) {
    // A new client context does not verify its peer, which is what lets the self-signed server
    // certificates through.
    SslContext context(SSL_CTX_new(TLS_client_method()));
    if (!name.empty()) {
      // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
      // used in a function that returns one.
      EXPECT_EQ(
          SSL_CTX_use_certificate_file(context.get(), at(name + ".crt").c_str(), SSL_FILETYPE_PEM),
          1);
      // Loaded after the certificate, so OpenSSL also checks that the key belongs to it.
      EXPECT_EQ(
          SSL_CTX_use_PrivateKey_file(context.get(), at(name + ".key").c_str(), SSL_FILETYPE_PEM),
          1);
    }
    // Zero keeps the library's own maximum. A cap of TLS1_2_VERSION also keeps TLS 1.3 suites out
    // of the offer, which the tests of TLS 1.2 suites depend on: otherwise the two ends would
    // agree on TLS 1.3 and the suite under test would never be used.
    if (maxVersion != 0) SSL_CTX_set_max_proto_version(context.get(), maxVersion);
    return context;
  }

 private:
  // VORPA_OPENSSL_PROGRAM must be a string literal, as it is joined to the next one by the
  // preprocessor's rules. The shell splits arguments into words, and only the exit status tells
  // how the command went, since its output is thrown away.
  static bool run(const std::string& arguments) {
    return std::system((VORPA_OPENSSL_PROGRAM " " + arguments + " >/dev/null 2>&1").c_str()) == 0;
  }
  // Options for make() that turn its self-signed certificate into one issued by ca. The extended
  // key usage is what tells "client" (clientAuth) from "serverish" (serverAuth): both have the
  // same issuer, so only a check of the purpose can refuse the second.
  static std::string signedAs(const std::string& purpose) {
    return "-CA " + at("ca.crt") + " -CAkey " + at("ca.key") +
           " -addext extendedKeyUsage=" + purpose + " -addext basicConstraints=critical,CA:FALSE";
  }
  // Writes name.key and name.crt. The certificate is self-signed unless extra names a CA, and
  // -nodes leaves the key unencrypted so that it loads without a password. extra comes last on the
  // command line and may be empty.
  static bool make(const std::string& name, const std::string& extra) {
    return run("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=" +
               name + " -keyout " + at(name + ".key") + " -out " + at(name + ".crt") + " " + extra);
  }

  static TempDir* dir_;
  static bool ok_;
};

TempDir* TlsFiles::dir_ = nullptr;
bool TlsFiles::ok_ = false;

// A default-made Handshake is the result of a handshake that failed, so version stays 0 and suite
// stays empty then. That is why a test may compare version or suite alone: a failed handshake
// cannot match.
struct Handshake {
  bool done = false;  // on both sides
  int version = 0;    // as SSL_version() gives it, when done
  std::string suite;  // OpenSSL's name of the suite agreed, when done
  // Tells that a certificate arrived, not that it was verified: it is true for "stranger" under
  // kRequest, where no check is made.
  bool serverSawCertificate = false;
  int caNamesToClient = 0;  // in the server's certificate request
  Session session;          // the client's, when done
};

// Runs a handshake between the two over a pair of memory BIOs.
Handshake shake(SSL_CTX* serverContext, SSL_CTX* clientContext, SSL_SESSION* resume = nullptr) {
  // SSL_new() takes its own reference to the context, and both connections are freed on return.
  // The caller keeps its contexts, and may pass a temporary one, which lives until the whole
  // expression with the call has ended.
  const Ssl server(SSL_new(serverContext));
  const Ssl client(SSL_new(clientContext));
  BIO* serverEnd = nullptr;
  BIO* clientEnd = nullptr;
  // What is written to one end is read from the other, with no socket or thread. A size of 0 asks
  // for the default buffer size.
  BIO_new_bio_pair(&serverEnd, 0, &clientEnd, 0);
  // The connection takes over its BIO, and the same one for reading and writing counts once, so
  // SSL_free() releases it and nothing here frees the ends.
  SSL_set_bio(server.get(), serverEnd, serverEnd);
  SSL_set_bio(client.get(), clientEnd, clientEnd);
  SSL_set_accept_state(server.get());
  SSL_set_connect_state(client.get());
  // Must come before the handshake starts, because the client offers the session in its first
  // message.
  if (resume != nullptr) SSL_set_session(client.get(), resume);
  // Both sides have to finish. Under TLS 1.3 the client is done once it has sent its certificate
  // and its last message, before the server has judged them; looking at the client alone would
  // count a refused certificate as a success.
  bool done[2] = {false, false};
  SSL* sides[2] = {server.get(), client.get()};
  // Each turn takes a side as far as the bytes at hand allow. In the first round the server finds
  // nothing to read, then the client writes its hello, which the server answers in the second. The
  // limit of 20 ends a handshake that makes no progress, which then comes out as not done.
  for (int round = 0; round < 20 && !(done[0] && done[1]); ++round) {
    for (int side = 0; side < 2; ++side) {
      if (done[side]) continue;
      const int result = SSL_do_handshake(sides[side]);
      // Has to follow SSL_do_handshake() directly, since it also looks at the thread's error
      // queue, which other OpenSSL calls may change.
      const int error = SSL_get_error(sides[side], result);
      if (result == 1) {
        done[side] = true;
      } else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        // Errors left in the queue would make SSL_get_error() misjudge the next handshake on this
        // thread, and would fail the tests that expect an empty queue.
        ERR_clear_error();
        return {};
      }
    }
  }
  Handshake outcome;
  outcome.done = done[0] && done[1];
  outcome.version = SSL_version(server.get());
  outcome.suite = SSL_CIPHER_get_name(SSL_get_current_cipher(server.get()));
  outcome.serverSawCertificate = SSL_get0_peer_certificate(server.get()) != nullptr;
  // On the client's side this is the list received from the server, and it is borrowed, not owned.
  // It may be null, which counts as no names.
  const STACK_OF(X509_NAME)* caNames = SSL_get_client_CA_list(client.get());
  outcome.caNamesToClient = caNames != nullptr ? sk_X509_NAME_num(caNames) : 0;
  // A server that declines a session falls back to a full handshake, which succeeds as well. When
  // a session was offered, done therefore means that it was really resumed.
  if (resume != nullptr && SSL_session_reused(client.get()) == 0) outcome.done = false;
  // Takes a reference of its own, so the session outlives the client connection freed on return.
  outcome.session.reset(SSL_get1_session(client.get()));
  // As after a clean close: OpenSSL drops from its cache the session of a
  // connection freed without one.
  for (SSL* side : sides) SSL_set_shutdown(side, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
  return outcome;
}

// One mode, CA and client certificate with the outcome expected. serverSawCertificate is compared
// only in rows whose handshake succeeds, so its value means nothing where done is false.
struct ClientCase {
  ClientAuth clientAuth;
  const char* clientCa;     // empty for none
  const char* certificate;  // the client's; empty for none
  bool done;
  bool serverSawCertificate;
};

// kNames is indexed by the enumerator's value, so its order must follow that of ClientAuth.
void PrintTo(const ClientCase& row, std::ostream* out) {
  static const char* const kNames[] = {"NoClientCert", "RequestClientCert", "RequireAnyClientCert",
                                       "VerifyClientCertIfGiven", "RequireAndVerifyClientCert"};
  *out << kNames[static_cast<int>(row.clientAuth)] << " with "
       << (*row.clientCa != '\0' ? row.clientCa : "no CA") << ", client "
       << (*row.certificate != '\0' ? row.certificate : "without certificate");
}

class ClientCertificates : public TlsFiles, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(ClientCertificates, AreAskedForAndCheckedAsGoDoes) {
  const ClientCase& c = GetParam();
  boost::asio::ssl::context server(boost::asio::ssl::context::tls_server);
  ASSERT_EQ(configureTls(server, serverConfig(c.clientAuth, c.clientCa)), "");
  const SslContext clientContext = client(c.certificate);
  const Handshake outcome = shake(server.native_handle(), clientContext.get());
  EXPECT_EQ(outcome.done, c.done);
  if (outcome.done) {
    EXPECT_EQ(outcome.serverSawCertificate, c.serverSawCertificate);
    // The CAs are named whenever a certificate is asked for.
    const bool named = c.clientAuth != ClientAuth::kNoClientCert && *c.clientCa != '\0';
    // ca.crt holds one certificate, hence 1. With kRequest and "ca.crt" the server names it
    // although it verifies nothing; with kRequest and no CA, or with kNo, the count is 0.
    EXPECT_EQ(outcome.caNamesToClient, named ? 1 : 0);
  }
}

constexpr ClientAuth kNo = ClientAuth::kNoClientCert;
constexpr ClientAuth kRequest = ClientAuth::kRequestClientCert;
constexpr ClientAuth kRequireAny = ClientAuth::kRequireAnyClientCert;
constexpr ClientAuth kVerifyIfGiven = ClientAuth::kVerifyClientCertIfGiven;
constexpr ClientAuth kRequireAndVerify = ClientAuth::kRequireAndVerifyClientCert;

// The rows pair up to separate asking, requiring and verifying. "stranger" satisfies kRequireAny,
// which wants just some certificate, but fails kVerifyIfGiven, though that mode lets a client with
// none in. "serverish" passes kRequest even with a CA set, and fails kRequireAndVerify.
INSTANTIATE_TEST_SUITE_P(
    Modes, ClientCertificates,
    ::testing::Values(ClientCase{kNo, "", "", true, false},
                      ClientCase{kNo, "", "client", true, false},  // never asked for
                      ClientCase{kRequest, "", "", true, false},
                      ClientCase{kRequest, "", "stranger", true, true},
                      ClientCase{kRequest, "ca.crt", "serverish", true, true},
                      ClientCase{kRequireAny, "", "", false, false},
                      ClientCase{kRequireAny, "", "stranger", true, true},
                      ClientCase{kRequireAny, "ca.crt", "client", true, true},
                      ClientCase{kVerifyIfGiven, "ca.crt", "", true, false},
                      ClientCase{kVerifyIfGiven, "ca.crt", "client", true, true},
                      ClientCase{kVerifyIfGiven, "ca.crt", "stranger", false, false},
                      ClientCase{kRequireAndVerify, "ca.crt", "", false, false},
                      ClientCase{kRequireAndVerify, "ca.crt", "client", true, true},
                      ClientCase{kRequireAndVerify, "ca.crt", "stranger", false, false},
                      // Signed by the CA, but not for TLS clients.
                      ClientCase{kRequireAndVerify, "ca.crt", "serverish", false, false}));

TEST_F(TlsFiles, RefusesClientsBelowTheMinimumVersion) {
  TlsServerConfig tls = serverConfig();
  boost::asio::ssl::context byDefault(boost::asio::ssl::context::tls_server);
  ASSERT_EQ(configureTls(byDefault, tls), "");
  // The client is capped, not pinned: one with a maximum of TLS 1.2 can meet the default minimum
  // exactly, while one with TLS 1.1 has no version in common with the server.
  EXPECT_TRUE(shake(byDefault.native_handle(), client("", TLS1_2_VERSION).get()).done);
  EXPECT_FALSE(shake(byDefault.native_handle(), client("", TLS1_1_VERSION).get()).done);

  tls.minVersion = TlsVersion::kTls13;
  boost::asio::ssl::context newest(boost::asio::ssl::context::tls_server);
  ASSERT_EQ(configureTls(newest, tls), "");
  EXPECT_FALSE(shake(newest.native_handle(), client("", TLS1_2_VERSION).get()).done);
  EXPECT_TRUE(shake(newest.native_handle(), client("").get()).done);
}

// Under TLS 1.2 only forward-secret AEAD suites are served, for an RSA
// key as for an ECDSA one; TLS 1.3's own suites all are.
TEST_F(TlsFiles, ServesOnlyForwardSecretAeadSuites) {
  struct Case {
    const char* suite;  // the one the client offers, under TLS 1.2
    bool served;
  };
  const Case cases[] = {
      {"AES128-SHA", false},
      {"AES256-SHA", false},
      {"AES128-SHA256", false},
      {"AES128-GCM-SHA256", false},
      {"AES256-GCM-SHA384", false},
      {"ECDHE-RSA-AES128-SHA", false},
      {"ECDHE-RSA-AES256-SHA384", false},
      {"ECDHE-ECDSA-AES128-SHA256", false},
      {"ECDHE-RSA-AES128-GCM-SHA256", true},
      {"ECDHE-RSA-AES256-GCM-SHA384", true},
      {"ECDHE-RSA-CHACHA20-POLY1305", true},
      {"ECDHE-ECDSA-AES128-GCM-SHA256", true},
      {"ECDHE-ECDSA-CHACHA20-POLY1305", true},
  };
  // The same offers go to an RSA and an ECDSA server, because a suite with a key type in its name
  // works only with a key of that type.
  for (const char* key : {"rsa", "server"}) {
    TlsServerConfig tls = serverConfig();
    tls.certFile = at(std::string(key) + ".crt");
    tls.keyFile = at(std::string(key) + ".key");
    boost::asio::ssl::context server(boost::asio::ssl::context::tls_server);
    ASSERT_EQ(configureTls(server, tls), "") << key;
    const bool rsa = std::string(key) == "rsa";
    for (const Case& c : cases) {
      // True unless the suite names the other key type. For the RSA key
      // "ECDHE-ECDSA-AES128-GCM-SHA256" contains "ECDSA" and is not expected to work; for the
      // ECDSA key it does not contain "RSA" and is. "AES128-SHA" names neither, so its row rests
      // on served alone.
      const bool forKey = std::string(c.suite).find(rsa ? "ECDSA" : "RSA") == std::string::npos;
      const SslContext offering = client("", TLS1_2_VERSION);
      ASSERT_EQ(SSL_CTX_set_cipher_list(offering.get(), c.suite), 1) << c.suite;
      EXPECT_EQ(shake(server.native_handle(), offering.get()).done, c.served && forKey)
          << key << " key, " << c.suite;
    }
    EXPECT_TRUE(shake(server.native_handle(), client("").get()).done) << key << ": TLS 1.3";
  }
}

TEST_F(TlsFiles, ServesNoVersionAboveTheMaximum) {
  TlsServerConfig tls = serverConfig();
  boost::asio::ssl::context byDefault(boost::asio::ssl::context::tls_server);
  ASSERT_EQ(configureTls(byDefault, tls), "");
  EXPECT_EQ(shake(byDefault.native_handle(), client("").get()).version, TLS1_3_VERSION);

  tls.maxVersion = TlsVersion::kTls12;
  boost::asio::ssl::context capped(boost::asio::ssl::context::tls_server);
  ASSERT_EQ(configureTls(capped, tls), "");
  // The client offers TLS 1.2 and 1.3, so the cap must lead to the lower version and not to a
  // failure. onlyNewest below leaves no version in common, and does fail.
  const Handshake offeringBoth = shake(capped.native_handle(), client("").get());
  EXPECT_TRUE(offeringBoth.done);
  EXPECT_EQ(offeringBoth.version, TLS1_2_VERSION);
  const SslContext onlyNewest = client("");
  SSL_CTX_set_min_proto_version(onlyNewest.get(), TLS1_3_VERSION);
  EXPECT_FALSE(shake(capped.native_handle(), onlyNewest.get()).done);

  // Both ends at TLS 1.3 alone.
  tls.minVersion = TlsVersion::kTls13;
  tls.maxVersion = TlsVersion::kTls13;
  boost::asio::ssl::context newest(boost::asio::ssl::context::tls_server);
  ASSERT_EQ(configureTls(newest, tls), "");
  EXPECT_EQ(shake(newest.native_handle(), onlyNewest.get()).version, TLS1_3_VERSION);
  EXPECT_FALSE(shake(newest.native_handle(), client("", TLS1_2_VERSION).get()).done);
}

// cipher_suites narrows TLS 1.2's suites to those named, and leaves TLS
// 1.3's as they are.
TEST_F(TlsFiles, ServesOnlyTheCipherSuitesNamed) {
  TlsServerConfig tls = serverConfig();
  // Configurations use the standard's names of suites, while the clients' offers and
  // Handshake::suite use OpenSSL's. The second name here is the RSA form, which the ECDSA key
  // cannot serve; it is accepted because the first one can be.
  tls.cipherSuites = {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384",
                      "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"};
  boost::asio::ssl::context server(boost::asio::ssl::context::tls_server);
  ASSERT_EQ(configureTls(server, tls), "");
  struct Case {
    const char* suite;  // the one the client offers, under TLS 1.2
    bool served;
  };
  const Case cases[] = {
      {"ECDHE-ECDSA-AES256-GCM-SHA384", true},
      {"ECDHE-ECDSA-AES128-GCM-SHA256", false},  // served by default, not named
      {"ECDHE-ECDSA-CHACHA20-POLY1305", false},
      {"ECDHE-RSA-CHACHA20-POLY1305", false},  // named, but the key is ECDSA
  };
  for (const Case& c : cases) {
    const SslContext offering = client("", TLS1_2_VERSION);
    ASSERT_EQ(SSL_CTX_set_cipher_list(offering.get(), c.suite), 1) << c.suite;
    const Handshake outcome = shake(server.native_handle(), offering.get());
    EXPECT_EQ(outcome.done, c.served) << c.suite;
    if (outcome.done) {
      EXPECT_EQ(outcome.suite, c.suite);
    }
  }
  const SslContext newest = client("");
  // TLS 1.3 suites have a list of their own, apart from the one SSL_CTX_set_cipher_list() sets.
  // The client offers a single suite that the configuration does not name, so success shows that
  // cipherSuites leaves TLS 1.3 alone.
  ASSERT_EQ(SSL_CTX_set_ciphersuites(newest.get(), "TLS_CHACHA20_POLY1305_SHA256"), 1);
  const Handshake tls13 = shake(server.native_handle(), newest.get());
  EXPECT_TRUE(tls13.done);
  EXPECT_EQ(tls13.suite, "TLS_CHACHA20_POLY1305_SHA256");
}

// The server's order decides while prefer_server_cipher_suites holds, the
// client's otherwise.
TEST_F(TlsFiles, PicksTheSuiteInTheOrderPreferred) {
  // Server and client list the same two suites in opposite orders, so the suite agreed shows whose
  // order was followed: AES-128-GCM is first for the server, ChaCha20 for the client.
  for (const bool preferServer : {true, false}) {
    TlsServerConfig tls = serverConfig();
    tls.cipherSuites = {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256",
                        "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"};
    tls.preferServerCipherSuites = preferServer;
    boost::asio::ssl::context server(boost::asio::ssl::context::tls_server);
    ASSERT_EQ(configureTls(server, tls), "");
    const SslContext offering = client("", TLS1_2_VERSION);
    ASSERT_EQ(SSL_CTX_set_cipher_list(
                  offering.get(), "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256"),
              1);
    const Handshake outcome = shake(server.native_handle(), offering.get());
    ASSERT_TRUE(outcome.done) << preferServer;
    EXPECT_EQ(outcome.suite,
              preferServer ? "ECDHE-ECDSA-AES128-GCM-SHA256" : "ECDHE-ECDSA-CHACHA20-POLY1305");
  }
}

// curve_preferences is what the key exchange may use, under both
// versions.
TEST_F(TlsFiles, ExchangesKeysOnlyOnTheCurvesNamed) {
  struct Case {
    const char* offered;  // the client's groups, OpenSSL's names
    int maxVersion;       // the client's
    bool done;
  };
  // The server takes X25519 and P-384. In the last row the client's first key share is for P-256,
  // so the server has to ask for another on P-384, which the client also offers. "P-521:P-256" has
  // no curve in common and fails.
  const Case cases[] = {
      {"X25519", 0, true},       {"X25519", TLS1_2_VERSION, true},
      {"P-384", 0, true},        {"P-384", TLS1_2_VERSION, true},
      {"P-256", 0, false},       {"P-256", TLS1_2_VERSION, false},
      {"P-521:P-256", 0, false}, {"P-256:P-384", 0, true},  // after a retry
  };
  // An RSA key: under TLS 1.2 an ECDSA one would also need its own curve
  // among the client's.
  TlsServerConfig tls = serverConfig();
  tls.certFile = at("rsa.crt");
  tls.keyFile = at("rsa.key");
  // Named twice, as Go allows: the first place counts.
  tls.curvePreferences = {"X25519", "CurveP384", "X25519"};
  boost::asio::ssl::context server(boost::asio::ssl::context::tls_server);
  ASSERT_EQ(configureTls(server, tls), "");
  for (const Case& c : cases) {
    const SslContext offering = client("", c.maxVersion);
    ASSERT_EQ(SSL_CTX_set1_groups_list(offering.get(), c.offered), 1) << c.offered;
    EXPECT_EQ(shake(server.native_handle(), offering.get()).done, c.done)
        << c.offered << (c.maxVersion != 0 ? " under TLS 1.2" : "");
  }
}

// A config made by hand, not by loadWebConfig(), is refused as the loader
// would refuse it; and suites none of which the key can serve are refused
// too, which only the key's file can tell.
TEST_F(TlsFiles, RefusesWhatItNeverServes) {
  struct Case {
    const char* what;
    TlsVersion minVersion = TlsVersion::kTls12;
    TlsVersion maxVersion = TlsVersion::kTls13;
    std::vector<std::string> cipherSuites;
    std::vector<std::string> curves;
    std::string error;
  };
  const std::string served =
      "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, "
      "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384, TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384, "
      "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256, "
      "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256";
  // An empty error means the configuration is accepted. The two rows on suites for the wrong key
  // show when that matters: with TLS 1.2 allowed they are refused, as its clients could never
  // connect, but with a minimum of TLS 1.3 the list has no effect and passes.
  const Case cases[] = {
      {"TLS 1.0",
       TlsVersion::kTls10,
       TlsVersion::kTls13,
       {},
       {},
       "min_version: TLS 1.0 and 1.1 are not served (TLS12 or TLS13)"},
      {"TLS 1.1",
       TlsVersion::kTls11,
       TlsVersion::kTls13,
       {},
       {},
       "min_version: TLS 1.0 and 1.1 are not served (TLS12 or TLS13)"},
      {"max TLS 1.1",
       TlsVersion::kTls12,
       TlsVersion::kTls11,
       {},
       {},
       "max_version: TLS 1.0 and 1.1 are not served (TLS12 or TLS13)"},
      {"max below min",
       TlsVersion::kTls13,
       TlsVersion::kTls12,
       {},
       {},
       "max_version: below min_version"},
      {"RSA key exchange",
       TlsVersion::kTls12,
       TlsVersion::kTls13,
       {"TLS_RSA_WITH_AES_128_GCM_SHA256"},
       {},
       "cipher_suites: \"TLS_RSA_WITH_AES_128_GCM_SHA256\" is not served (" + served + ")"},
      {"OpenSSL's name",
       TlsVersion::kTls12,
       TlsVersion::kTls13,
       {"ECDHE-RSA-AES128-GCM-SHA256"},
       {},
       "cipher_suites: \"ECDHE-RSA-AES128-GCM-SHA256\" is not served (" + served + ")"},
      {"no suite for the key",
       TlsVersion::kTls12,
       TlsVersion::kTls13,
       {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
       {},
       "cipher_suites: none is for the ECDSA key of key_file, so no TLS 1.2 client could "
       "connect"},
      {"no suite for the key, and no TLS 1.2",
       TlsVersion::kTls13,
       TlsVersion::kTls13,
       {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
       {},
       ""},
      {"unknown curve",
       TlsVersion::kTls12,
       TlsVersion::kTls13,
       {},
       {"X25519", "P-256"},
       "curve_preferences: \"P-256\" is none of CurveP256, CurveP384, CurveP521, X25519"},
  };
  for (const Case& c : cases) {
    TlsServerConfig tls = serverConfig();
    tls.minVersion = c.minVersion;
    tls.maxVersion = c.maxVersion;
    tls.cipherSuites = c.cipherSuites;
    tls.curvePreferences = c.curves;
    boost::asio::ssl::context server(boost::asio::ssl::context::tls_server);
    EXPECT_EQ(configureTls(server, tls), c.error) << c.what;
    // A refusal must leave nothing in OpenSSL's per-thread error queue, or the next connection
    // handled on this thread could be blamed for it.
    EXPECT_EQ(ERR_peek_error(), 0u) << c.what;
  }
}

// OpenSSL refuses to resume a session on a server that asks for client certificates unless the
// context has a session id context, and it does so with an error, not a full handshake. This test
// would then fail at its second handshake.
TEST_F(TlsFiles, AVerifiedClientResumesItsSession) {
  boost::asio::ssl::context server(boost::asio::ssl::context::tls_server);
  ASSERT_EQ(configureTls(server, serverConfig(kRequireAndVerify, "ca.crt")), "");
  // TLS 1.2, whose session is the client's as soon as the handshake ends.
  const SslContext clientContext = client("client", TLS1_2_VERSION);
  const Handshake first = shake(server.native_handle(), clientContext.get());
  ASSERT_TRUE(first.done);
  ASSERT_TRUE(first.session);
  // Uses the same server context, where the session was made. done is true here only if the
  // session was reused, as shake() checks when it is given one.
  EXPECT_TRUE(shake(server.native_handle(), clientContext.get(), first.session.get()).done);
}

TEST_F(TlsFiles, NamesTheFileThatCannotBeUsed) {
  struct Case {
    const char* what;
    TlsServerConfig tls;
    std::string error;
  };
  TlsServerConfig missing = serverConfig();
  missing.certFile = at("none.crt");
  TlsServerConfig garbageCert = serverConfig();
  garbageCert.certFile = at("garbage");
  TlsServerConfig keyAsCert = serverConfig();
  // A sound PEM file of the wrong kind, unlike "garbage": the reader gets through it without
  // finding a certificate.
  keyAsCert.certFile = at("server.key");
  TlsServerConfig otherKey = serverConfig();
  otherKey.keyFile = at("other.key");
  TlsServerConfig encrypted = serverConfig();
  encrypted.keyFile = at("encrypted.key");
  TlsServerConfig certAsKey = serverConfig();
  certAsKey.keyFile = at("server.crt");
  TlsServerConfig garbageCa = serverConfig(kRequireAndVerify, "garbage");
  TlsServerConfig keyAsCa = serverConfig(kRequireAndVerify, "ca.key");
  TlsServerConfig directoryCa = serverConfig(kRequireAndVerify, ".");
  const Case cases[] = {
      {"missing", missing, "cert_file \"" + at("none.crt") + "\": No such file or directory"},
      {"garbage cert", garbageCert, "cert_file \"" + at("garbage") + "\": "},
      {"key as cert", keyAsCert, "cert_file \"" + at("server.key") + "\": no PEM certificate"},
      {"another key", otherKey, "key_file \"" + at("other.key") + "\": key values mismatch"},
      {"encrypted key", encrypted,
       "key_file \"" + at("encrypted.key") +
           "\": encrypted, and no password can be given: store the key unencrypted"},
      {"cert as key", certAsKey, "key_file \"" + at("server.crt") + "\": no PEM private key: "},
      {"garbage CA", garbageCa, "client_ca_file \"" + at("garbage") + "\": "},
      {"key as CA", keyAsCa, "client_ca_file \"" + at("ca.key") + "\": no PEM certificate"},
      {"directory as CA", directoryCa, "client_ca_file \"" + at(".") + "\": not a regular file"}};
  for (const Case& c : cases) {
    boost::asio::ssl::context server(boost::asio::ssl::context::tls_server);
    const std::string error = configureTls(server, c.tls);
    // A trailing ": " stands for any reason of OpenSSL's.
    if (c.error.size() >= 2 && c.error.compare(c.error.size() - 2, 2, ": ") == 0) {
      // Only the part up to ": " is compared, as OpenSSL's wording follows it; the next check
      // makes sure that some reason does follow. The size test in the condition comes first
      // because size() - 2 would wrap around for a shorter string.
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what;
      EXPECT_GT(error.size(), c.error.size()) << c.what;
    } else {
      EXPECT_EQ(error, c.error) << c.what;
    }
    EXPECT_EQ(ERR_peek_error(), 0u) << c.what;
  }
}

}  // namespace
}  // namespace watch
}  // namespace vorpa
