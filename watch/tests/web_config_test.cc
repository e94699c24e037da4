// SPDX-License-Identifier: MIT
#include "vorpa/watch/web_config.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace vorpa {
namespace watch {
namespace {

// A bcrypt hash of cost 4 (its password does not matter here).
const std::string kHash = "$2b$04$abcdefghijklmnopqrstuu5Nn5VcaeHxBaIqtWRzwSLnJr6bxsAcm";

// A directory with a web.yml and the files a config may name.
class WebConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // The loader is content with files it can read and does not look for a certificate or key in
    // them, so any text will do. The names are those that kTlsHead and the other configurations
    // refer to.
    for (const char* name : {"server.crt", "server.key", "ca.crt"}) dir_.write(name, "PEM\n");
    // White space of several kinds stands around the password and single spaces inside it, to show
    // that the loader trims the ends only. The colon would matter in YAML but not in a password
    // file.
    dir_.write("push.pass", " \t s3cret: with spaces \r\n\n");
    // Nothing is left of this one after trimming, so it must be refused as empty although it has
    // bytes in it.
    dir_.write("blank.pass", " \n\t\n");
  }

  // Loads text as the directory's web.yml.
  std::string load(const std::string& text, WebConfig& config) {
    // Each call replaces the former web.yml, and write() has closed the file before the loader
    // opens it. config is passed through untouched, so a test can fill it first and see what a
    // load does to earlier contents.
    return loadWebConfig(dir_.write("web.yml", text), config);
  }

  // gtest makes a new fixture object for each test, so every test has a directory of its own,
  // removed when the object goes.
  TempDir dir_;
};

// Rows are made before any test has its directory, so they cannot hold its path; the test puts it
// in for {dir}.
struct BadConfig {
  const char* what;
  std::string text;
  // The error after "DIR/web.yml", with {dir} for the directory.
  std::string error;
};

// Without this gtest would show a failing row as the raw bytes of the struct.
void PrintTo(const BadConfig& row, std::ostream* out) { *out << row.what; }

class BadWebConfig : public WebConfigFile, public ::testing::WithParamInterface<BadConfig> {};

TEST_P(BadWebConfig, NamesTheFileAndTheLine) {
  std::string expected = GetParam().error;
  // Replaces each {dir}, 5 characters long, searching again from the start. For the missing
  // certificate, {dir}/none.crt becomes the full path of none.crt in this test's directory. The
  // loop ends because the path put in does not itself contain {dir}.
  for (auto at = expected.find("{dir}"); at != std::string::npos; at = expected.find("{dir}")) {
    expected.replace(at, 5, dir_.path());
  }
  WebConfig config;
  // A user set beforehand makes a partial change visible: a loader that cleared or filled config
  // before it had checked the whole text would lose "kept" or add to it.
  config.users.push_back({"kept", kHash});
  // The whole message is compared, so line, column and wording are all part of what is fixed here.
  // Lines and columns count from 1.
  EXPECT_EQ(load(GetParam().text, config), dir_.at("web.yml") + expected);
  // Nothing is changed on error.
  ASSERT_EQ(config.users.size(), 1u);
  EXPECT_EQ(config.users[0].name, "kept");
  EXPECT_FALSE(config.tls);
}

const char kTlsHead[] = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";

// The suites cipher_suites may name, as errors list them.
const std::string kServed =
    "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, "
    "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384, TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384, "
    "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256, TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256";

// The position tells which node is at fault. A bad value is reported where the value starts, a key
// with no value at the key itself: an empty string for cert_file gives 2:14, nothing at all gives
// 2:3. A missing partner is reported at the file that is given. An unreadable file is reported at
// the value that names it, with the joined path. When max_version is below min_version the error
// is at max_version, even where that comes first in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadWebConfig,
    ::testing::Values(
        BadConfig{"not YAML", "tls_server_config: [cert_file\n",
                  ":2:1: end of sequence flow not found"},
        BadConfig{"a list", "- tls_server_config\n",
                  ":1:1: must be a map of tls_server_config, basic_auth_users and "
                  "push_client_config"},
        BadConfig{"two documents", "{}\n---\nbasic_auth_users: {}\n",
                  ":3:1: more than one YAML document"},
        // yaml-cpp's parser hands over empty documents without end for
        // these: they are counted, never all loaded.
        BadConfig{"a comma", ",", ":1:1: more than one YAML document"},
        BadConfig{"two commas", ",,", ":1:1: more than one YAML document"},
        BadConfig{"a comma and a dot", ",.", ":1:1: more than one YAML document"},
        BadConfig{"a map, then a comma", "{}\n,t", ":2:1: more than one YAML document"},
        BadConfig{"unknown key", "basic_auth_users: {}\nhttp_server_config: {}\n",
                  ":2:1: unknown key \"http_server_config\" (known: tls_server_config, "
                  "basic_auth_users, push_client_config)"},
        BadConfig{"key that is a list", "? [a, b]\n: 1\n", ":1:3: a key that is not a string"},
        BadConfig{"unknown TLS key", std::string(kTlsHead) + "  certfile: x.crt\n",
                  ":4:3: unknown key \"certfile\" in tls_server_config (known: cert_file, "
                  "key_file, client_auth_type, client_ca_file, min_version, max_version, "
                  "cipher_suites, prefer_server_cipher_suites, curve_preferences)"},
        BadConfig{"key given twice", std::string(kTlsHead) + "  key_file: server.key\n",
                  ":4:3: \"key_file\" is given twice"},
        BadConfig{"empty TLS", "tls_server_config:\n",
                  ":1:1: tls_server_config is empty: it needs cert_file and key_file"},
        BadConfig{"TLS with no files", "tls_server_config: {min_version: TLS13}\n",
                  ":1:20: tls_server_config needs cert_file and key_file"},
        BadConfig{"TLS a list", "tls_server_config: [server.crt]\n",
                  ":1:20: tls_server_config must be a map"},
        BadConfig{"cert without key", "tls_server_config:\n  cert_file: server.crt\n",
                  ":2:14: cert_file is given but no key_file"},
        BadConfig{"key without cert", "tls_server_config:\n  key_file: server.key\n",
                  ":2:13: key_file is given but no cert_file"},
        BadConfig{"cert with no value", "tls_server_config:\n  cert_file:\n  key_file: k\n",
                  ":2:3: cert_file has no value"},
        BadConfig{"empty cert name", "tls_server_config:\n  cert_file: ''\n  key_file: k\n",
                  ":2:14: cert_file is empty"},
        BadConfig{"cert a list", "tls_server_config:\n  cert_file: [a]\n  key_file: k\n",
                  ":2:14: cert_file must be a string"},
        BadConfig{"unknown client_auth_type",
                  std::string(kTlsHead) + "  client_auth_type: RequireClientCert\n",
                  ":4:21: client_auth_type \"RequireClientCert\" is none of NoClientCert, "
                  "RequestClientCert, RequireAnyClientCert, VerifyClientCertIfGiven, "
                  "RequireAndVerifyClientCert"},
        // Versions the server never serves are refused at load, not left to
        // fail every handshake.
        BadConfig{"min_version TLS10", std::string(kTlsHead) + "  min_version: TLS10\n",
                  ":4:16: min_version TLS10 is not served: TLS 1.2 and 1.3 only (TLS12 or TLS13)"},
        BadConfig{"min_version TLS11", std::string(kTlsHead) + "  min_version: TLS11\n",
                  ":4:16: min_version TLS11 is not served: TLS 1.2 and 1.3 only (TLS12 or TLS13)"},
        BadConfig{"min_version in lower case", std::string(kTlsHead) + "  min_version: tls12\n",
                  ":4:16: min_version \"tls12\" is none of TLS10, TLS11, TLS12, TLS13"},
        BadConfig{"max_version TLS11", std::string(kTlsHead) + "  max_version: TLS11\n",
                  ":4:16: max_version TLS11 is not served: TLS 1.2 and 1.3 only (TLS12 or TLS13)"},
        BadConfig{"max_version below min_version",
                  std::string(kTlsHead) + "  max_version: TLS12\n  min_version: TLS13\n",
                  ":4:16: max_version TLS12 is below min_version TLS13"},
        BadConfig{"max_version unknown", std::string(kTlsHead) + "  max_version: TLS14\n",
                  ":4:16: max_version \"TLS14\" is none of TLS10, TLS11, TLS12, TLS13"},
        BadConfig{
            "cipher_suites a name, not a list",
            std::string(kTlsHead) + "  cipher_suites: TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256\n",
            ":4:18: cipher_suites must be a list of names"},
        BadConfig{"cipher_suites with no value", std::string(kTlsHead) + "  cipher_suites:\n",
                  ":4:3: cipher_suites has no value"},
        BadConfig{"cipher_suites a list of lists",
                  std::string(kTlsHead) + "  cipher_suites: [[TLS_AES_128_GCM_SHA256]]\n",
                  ":4:19: cipher_suites must be a list of names"},
        BadConfig{"cipher_suites with an empty name",
                  std::string(kTlsHead) + "  cipher_suites: ['']\n",
                  ":4:19: cipher_suites holds an empty name"},
        // Go knows these by name; they are refused with why, at their line.
        BadConfig{"RSA key exchange",
                  std::string(kTlsHead) +
                      "  cipher_suites:\n    - TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256\n"
                      "    - TLS_RSA_WITH_AES_128_GCM_SHA256\n",
                  ":6:7: cipher suite TLS_RSA_WITH_AES_128_GCM_SHA256 is not served: TLS 1.2 "
                  "serves only ECDHE with AES-GCM or ChaCha20-Poly1305 (" +
                      kServed + ")"},
        BadConfig{"CBC",
                  std::string(kTlsHead) + "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA]\n",
                  ":4:19: cipher suite TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA is not served: TLS 1.2 "
                  "serves only ECDHE with AES-GCM or ChaCha20-Poly1305 (" +
                      kServed + ")"},
        BadConfig{"TLS 1.3 suite",
                  std::string(kTlsHead) + "  cipher_suites: [TLS_AES_128_GCM_SHA256]\n",
                  ":4:19: cipher suite TLS_AES_128_GCM_SHA256 is TLS 1.3's, whose suites are not "
                  "configurable (all are served): name TLS 1.2 suites only"},
        BadConfig{"OpenSSL's name of a suite",
                  std::string(kTlsHead) + "  cipher_suites: [ECDHE-RSA-AES128-GCM-SHA256]\n",
                  ":4:19: cipher suite \"ECDHE-RSA-AES128-GCM-SHA256\" is none of " + kServed},
        BadConfig{
            "Go's name in lower case",
            std::string(kTlsHead) + "  cipher_suites: [tls_ecdhe_rsa_with_aes_128_gcm_sha256]\n",
            ":4:19: cipher suite \"tls_ecdhe_rsa_with_aes_128_gcm_sha256\" is none of " + kServed},
        BadConfig{"OpenSSL's name of a curve",
                  std::string(kTlsHead) + "  curve_preferences: [X25519, P-256]\n",
                  ":4:31: curve \"P-256\" is none of CurveP256, CurveP384, CurveP521, X25519"},
        BadConfig{"curve_preferences a name",
                  std::string(kTlsHead) + "  curve_preferences: X25519\n",
                  ":4:22: curve_preferences must be a list of names"},
        BadConfig{"prefer_server_cipher_suites not a bool",
                  std::string(kTlsHead) + "  prefer_server_cipher_suites: yes\n",
                  ":4:32: prefer_server_cipher_suites must be true or false, not \"yes\""},
        BadConfig{"verifying with no CA",
                  std::string(kTlsHead) + "  client_auth_type: RequireAndVerifyClientCert\n",
                  ":4:21: client_auth_type RequireAndVerifyClientCert needs client_ca_file"},
        BadConfig{"verifying if given with no CA",
                  std::string(kTlsHead) + "  client_auth_type: VerifyClientCertIfGiven\n",
                  ":4:21: client_auth_type VerifyClientCertIfGiven needs client_ca_file"},
        BadConfig{"CA that nothing uses", std::string(kTlsHead) + "  client_ca_file: ca.crt\n",
                  ":4:19: client_ca_file is given but client_auth_type is NoClientCert, which "
                  "asks for no client certificate"},
        BadConfig{"missing cert", "tls_server_config:\n  cert_file: none.crt\n  key_file: k\n",
                  ":2:14: cannot read cert_file \"{dir}/none.crt\": No such file or directory"},
        BadConfig{"missing CA",
                  std::string(kTlsHead) +
                      "  client_auth_type: RequestClientCert\n  client_ca_file: /none/ca.crt\n",
                  ":5:19: cannot read client_ca_file \"/none/ca.crt\": No such file or "
                  "directory"},
        BadConfig{"key that is a directory",
                  "tls_server_config:\n  cert_file: server.crt\n"
                  "  key_file: .\n",
                  ":3:13: cannot read key_file \"{dir}/.\": not a regular file"},
        BadConfig{"users a list", "basic_auth_users: [alice]\n",
                  ":1:19: basic_auth_users must be a map of user names to hashes"},
        BadConfig{"user given twice", "basic_auth_users:\n  alice: " + kHash + "\n  alice: x\n",
                  ":3:3: \"alice\" is given twice"},
        BadConfig{"user with a colon", "basic_auth_users:\n  'a:b': " + kHash + "\n",
                  ":2:3: user name \"a:b\" has a colon, which basic auth cannot send"},
        BadConfig{"user with no hash", "basic_auth_users:\n  alice:\n",
                  ":2:3: the hash of user \"alice\" has no value"},
        BadConfig{"password, not hash", "basic_auth_users:\n  alice: secret\n",
                  ":2:10: the hash of user \"alice\" is not bcrypt ($2a$, $2b$ or $2y$, a cost "
                  "from 04 to 31, then 53 characters)"},
        BadConfig{"MD5 crypt", "basic_auth_users:\n  alice: $1$saltsalt$qjXMvbEw8oaL.CzflDugX/\n",
                  ":2:10: the hash of user \"alice\" is not bcrypt ($2a$, $2b$ or $2y$, a cost "
                  "from 04 to 31, then 53 characters)"},
        BadConfig{"push client a list", "push_client_config: [basic_auth]\n",
                  ":1:21: push_client_config must be a map"},
        BadConfig{"unknown push client key", "push_client_config:\n  bearer_token: x\n",
                  ":2:3: unknown key \"bearer_token\" in push_client_config (known: basic_auth, "
                  "tls_config)"},
        BadConfig{"empty basic auth", "push_client_config:\n  basic_auth:\n",
                  ":2:3: basic_auth is empty: it needs username"},
        BadConfig{"basic auth without username",
                  "push_client_config:\n  basic_auth: {password: x}\n",
                  ":2:15: basic_auth needs username"},
        BadConfig{"username with a colon",
                  "push_client_config:\n  basic_auth: {username: 'a:b', password: x}\n",
                  ":2:26: username \"a:b\" has a colon, which basic auth cannot send"},
        BadConfig{"password and its file",
                  "push_client_config:\n  basic_auth:\n    username: a\n    password: x\n"
                  "    password_file: push.pass\n",
                  ":5:20: password and password_file are both given: give one"},
        BadConfig{"unknown basic auth key",
                  "push_client_config:\n  basic_auth: {username: a, passwd: x}\n",
                  ":2:29: unknown key \"passwd\" in basic_auth (known: username, password, "
                  "password_file)"},
        BadConfig{"missing password file",
                  "push_client_config:\n  basic_auth: {username: a, password_file: none}\n",
                  ":2:44: cannot read password_file \"{dir}/none\": No such file or directory"},
        BadConfig{"blank password file",
                  "push_client_config:\n  basic_auth: {username: a, password_file: blank.pass}\n",
                  ":2:44: password_file \"{dir}/blank.pass\" is empty"},
        BadConfig{"unknown client TLS key", "push_client_config:\n  tls_config: {ca: ca.crt}\n",
                  ":2:16: unknown key \"ca\" in tls_config (known: ca_file, cert_file, key_file, "
                  "server_name, insecure_skip_verify)"},
        BadConfig{"client TLS a list", "push_client_config:\n  tls_config: [ca.crt]\n",
                  ":2:15: tls_config must be a map"},
        BadConfig{"skip verify not a bool",
                  "push_client_config:\n  tls_config: {insecure_skip_verify: yes}\n",
                  ":2:38: insecure_skip_verify must be true or false, not \"yes\""},
        BadConfig{"client cert without key",
                  "push_client_config:\n  tls_config: {cert_file: server.crt}\n",
                  ":2:27: cert_file is given but no key_file"},
        BadConfig{"client key without cert",
                  "push_client_config:\n  tls_config: {key_file: server.key}\n",
                  ":2:26: key_file is given but no cert_file"},
        BadConfig{"missing client CA", "push_client_config:\n  tls_config: {ca_file: none.crt}\n",
                  ":2:25: cannot read ca_file \"{dir}/none.crt\": No such file or directory"},
        BadConfig{"empty server name", "push_client_config:\n  tls_config: {server_name: ''}\n",
                  ":2:29: server_name is empty"}));

// Success replaces the whole configuration, so the user set beforehand must be gone, in contrast
// to a failed load, which leaves it. A bare "basic_auth_users:" means no users, while a bare
// "tls_server_config:" is an error, as it cannot do without its two files.
TEST_F(WebConfigFile, NothingInAnEmptyFileOrAnEmptyMap) {
  for (const char* text : {"", "{}\n", "# comments only\n", "---\n", "basic_auth_users:\n"}) {
    WebConfig config;
    config.users.push_back({"replaced", kHash});
    EXPECT_EQ(load(text, config), "") << text;
    EXPECT_FALSE(config.tls) << text;
    EXPECT_TRUE(config.users.empty()) << text;
  }
}

TEST_F(WebConfigFile, ReadsEverySettingAndJoinsRelativeNamesToItsDirectory) {
  WebConfig config;
  // ASSERT, because what follows reads through config.tls, which is only set by a load that
  // succeeds. One user's hash is plain and the other's quoted; both are ordinary YAML strings and
  // must give the same text.
  ASSERT_EQ(load("tls_server_config:\n"
                 "  cert_file: server.crt\n"
                 "  key_file: " +
                     dir_.at("server.key") +
                     "\n"
                     "  client_auth_type: RequireAndVerifyClientCert\n"
                     "  client_ca_file: ca.crt\n"
                     "  min_version: TLS13\n"
                     "basic_auth_users:\n"
                     "  zoe: " +
                     kHash + "\n  alice: \"" + kHash + "\"\n",
                 config),
            "");
  ASSERT_TRUE(config.tls);
  // A relative name is joined to the directory of web.yml and not to the process's working
  // directory, so the result does not depend on where the test is started.
  EXPECT_EQ(config.tls->certFile, dir_.at("server.crt"));
  EXPECT_EQ(config.tls->keyFile, dir_.at("server.key"));  // absolute, as given
  EXPECT_EQ(config.tls->clientCaFile, dir_.at("ca.crt"));
  EXPECT_EQ(config.tls->clientAuth, ClientAuth::kRequireAndVerifyClientCert);
  EXPECT_EQ(config.tls->minVersion, TlsVersion::kTls13);
  ASSERT_EQ(config.users.size(), 2u);
  // Users keep the order of the file: zoe is given first and stays first, where a sorted map would
  // put alice ahead of her.
  EXPECT_EQ(config.users[0].name, "zoe");
  EXPECT_EQ(config.users[1].name, "alice");
  EXPECT_EQ(config.users[1].hash, kHash);
}

TEST_F(WebConfigFile, ReadsThePushClientBesideTheServer) {
  WebConfig config;
  // Both sections stand in one text, with the same server.crt and server.key named under each, so
  // a mix-up between the server's TLS settings and the push client's would show in the checks
  // below.
  ASSERT_EQ(load(std::string(kTlsHead) + "push_client_config:\n"
                                         "  basic_auth:\n"
                                         "    username: pusher\n"
                                         "    password_file: push.pass\n"
                                         "  tls_config:\n"
                                         "    ca_file: ca.crt\n"
                                         "    cert_file: server.crt\n"
                                         "    key_file: server.key\n"
                                         "    server_name: gateway.example\n"
                                         "    insecure_skip_verify: true\n",
                 config),
            "");
  ASSERT_TRUE(config.tls);
  EXPECT_EQ(config.push.username, "pusher");
  EXPECT_EQ(config.push.password, "s3cret: with spaces");  // the white space around it dropped
  EXPECT_EQ(config.push.tls.caFile, dir_.at("ca.crt"));
  EXPECT_EQ(config.push.tls.certFile, dir_.at("server.crt"));
  EXPECT_EQ(config.push.tls.keyFile, dir_.at("server.key"));
  EXPECT_EQ(config.push.tls.serverName, "gateway.example");
  EXPECT_TRUE(config.push.tls.insecureSkipVerify);

  // Alone, with a password as it is, and with nothing but a user name.
  ASSERT_EQ(load("push_client_config:\n  basic_auth: {username: u, password: ' p '}\n", config),
            "");
  // The same config object is loaded again on purpose. The server's TLS settings and the push
  // client's files from the first load must not survive, although the new text does not mention
  // them.
  EXPECT_FALSE(config.tls);
  // A password written in the configuration keeps its spaces; trimming is for password files only,
  // which tend to end in a newline.
  EXPECT_EQ(config.push.password, " p ");
  EXPECT_EQ(config.push.tls.caFile, "");
  EXPECT_FALSE(config.push.tls.insecureSkipVerify);
  // A user name without a password is accepted, and so is an empty tls_config map. The password
  // from the load before must be gone.
  ASSERT_EQ(load("push_client_config:\n  basic_auth: {username: u}\n  tls_config: {}\n", config),
            "");
  EXPECT_EQ(config.push.username, "u");
  EXPECT_EQ(config.push.password, "");
  // A bare "push_client_config:" counts as no push client and clears the user name. One level down
  // it is different: a bare "basic_auth:" is refused, as it needs a username.
  ASSERT_EQ(load("push_client_config:\n", config), "");
  EXPECT_EQ(config.push.username, "");
}

TEST_F(WebConfigFile, DefaultsAndEveryName) {
  WebConfig config;
  // Only the two required files are given, so the values checked next are all defaults.
  ASSERT_EQ(load(kTlsHead, config), "");
  ASSERT_TRUE(config.tls);
  EXPECT_EQ(config.tls->clientCaFile, "");
  EXPECT_EQ(config.tls->clientAuth, ClientAuth::kNoClientCert);
  EXPECT_EQ(config.tls->minVersion, TlsVersion::kTls12);
  EXPECT_EQ(config.tls->maxVersion, TlsVersion::kTls13);
  // An empty list means that nothing was named and the default choice applies, not that no suite
  // may be used. The same goes for the curves.
  EXPECT_TRUE(config.tls->cipherSuites.empty());
  EXPECT_TRUE(config.tls->preferServerCipherSuites);
  EXPECT_TRUE(config.tls->curvePreferences.empty());

  const std::pair<const char*, ClientAuth> auths[] = {
      {"NoClientCert", ClientAuth::kNoClientCert},
      {"RequestClientCert", ClientAuth::kRequestClientCert},
      {"RequireAnyClientCert", ClientAuth::kRequireAnyClientCert},
      {"VerifyClientCertIfGiven", ClientAuth::kVerifyClientCertIfGiven},
      {"RequireAndVerifyClientCert", ClientAuth::kRequireAndVerifyClientCert}};
  for (const auto& [name, auth] : auths) {
    // The CA line has to be left out for NoClientCert, where the loader refuses a CA that nothing
    // would use. The two verifying modes cannot do without it, and the other two accept it, so one
    // rule covers all five.
    const std::string ca = auth == ClientAuth::kNoClientCert ? "" : "  client_ca_file: ca.crt\n";
    ASSERT_EQ(load(kTlsHead + ca + "  client_auth_type: " + name + "\n", config), "") << name;
    EXPECT_EQ(config.tls->clientAuth, auth) << name;
  }
  // TLS10 and TLS11 are known names too, but the loader refuses them, so only these two can be
  // loaded.
  const std::pair<const char*, TlsVersion> versions[] = {{"TLS12", TlsVersion::kTls12},
                                                         {"TLS13", TlsVersion::kTls13}};
  for (const auto& [name, version] : versions) {
    // Each limit is set alone, with the other at its default. TLS13 as the minimum meets the
    // default maximum, and TLS12 as the maximum meets the default minimum, so both ranges hold a
    // single version and are still valid.
    ASSERT_EQ(load(kTlsHead + std::string("  min_version: ") + name + "\n", config), "") << name;
    EXPECT_EQ(config.tls->minVersion, version) << name;
    ASSERT_EQ(load(kTlsHead + std::string("  max_version: ") + name + "\n", config), "") << name;
    EXPECT_EQ(config.tls->maxVersion, version) << name;
  }

  // Every suite served and every curve, in the file's order; "[]" is the
  // default.
  ASSERT_EQ(load(kTlsHead + std::string("  cipher_suites: [") + kServed +
                     "]\n  curve_preferences: [X25519, CurveP521, CurveP384, CurveP256]\n"
                     "  prefer_server_cipher_suites: false\n",
                 config),
            "");
  // kServed separates its names with a comma and a space, which is also how a YAML list in
  // brackets is written, so the text of the error messages serves as input here. The expected
  // names are spelled out so that a change to kServed alone cannot pass unnoticed.
  EXPECT_EQ(config.tls->cipherSuites,
            (std::vector<std::string>{
                "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256",
                "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384",
                "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256",
                "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"}));
  // The order given is the reverse of the one the loader's error lists for CurveP256 to CurveP521
  // and puts X25519 first, which shows that the list is kept as written and not sorted.
  EXPECT_EQ(config.tls->curvePreferences,
            (std::vector<std::string>{"X25519", "CurveP521", "CurveP384", "CurveP256"}));
  EXPECT_FALSE(config.tls->preferServerCipherSuites);
  // Loaded over the full lists from just before, so the empty ones must replace them and not be
  // taken for "no change".
  ASSERT_EQ(load(kTlsHead + std::string("  cipher_suites: []\n  curve_preferences: []\n"), config),
            "");
  EXPECT_TRUE(config.tls->cipherSuites.empty());
  EXPECT_TRUE(config.tls->curvePreferences.empty());
}

TEST_F(WebConfigFile, RefusesFilesThatCannotBeReadWithoutBlocking) {
  WebConfig config;
  // Nothing was parsed, so the message has the path and the reason but no line or column.
  EXPECT_EQ(loadWebConfig(dir_.at("none.yml"), config),
            dir_.at("none.yml") + ": No such file or directory");
  // A directory can be opened for reading on POSIX systems, so it has to be refused by its type
  // and not by a failed open.
  EXPECT_EQ(loadWebConfig(dir_.path(), config), dir_.path() + ": not a regular file");
  // A FIFO with no writer: opened without waiting for one.
  ASSERT_EQ(mkfifo(dir_.at("fifo").c_str(), 0600), 0);
  // A plain open for reading would wait here until some process opened the FIFO to write, and the
  // test would hang instead of failing.
  EXPECT_EQ(loadWebConfig(dir_.at("fifo"), config), dir_.at("fifo") + ": not a regular file");
  // The same rule for a file that the configuration names: the FIFO is found while web.yml is
  // being loaded, so the error has the position of the value. client_ca_file is the second line
  // after kTlsHead's three, and its value starts at 3 + 14 + 2, hence 5:19.
  EXPECT_EQ(load(std::string(kTlsHead) + "  client_auth_type: RequestClientCert\n"
                                         "  client_ca_file: fifo\n",
                 config),
            dir_.at("web.yml") + ":5:19: cannot read client_ca_file \"" + dir_.at("fifo") +
                "\": not a regular file");
  // 1 << 20 is 1048576, so this file is one byte over the bound. It consists of # signs, a single
  // YAML comment, which leaves its size as the only reason to refuse it.
  EXPECT_EQ(loadWebConfig(dir_.write("big.yml", std::string((1 << 20) + 1, '#')), config),
            dir_.at("big.yml") + ": larger than 1048576 bytes");
}

// The loader's core reads text given, not a file, with the same bound and
// errors that name the path.
TEST_F(WebConfigFile, ParsesTextAsTheFileAtItsPath) {
  // The path serves only to name the source in errors and to give the directory that relative
  // names are joined to. server.crt and server.key do exist there, written by SetUp().
  const std::string path = dir_.at("web.yml");  // never written
  WebConfig config;
  ASSERT_EQ(parseWebConfig(path, std::string(kTlsHead) + "  max_version: TLS12\n", config), "");
  ASSERT_TRUE(config.tls);
  EXPECT_EQ(config.tls->certFile, dir_.at("server.crt"));
  EXPECT_EQ(config.tls->maxVersion, TlsVersion::kTls12);
  EXPECT_EQ(parseWebConfig(path, std::string((1 << 20) + 1, '#'), config),
            path + ": larger than 1048576 bytes");
  // Exactly at the bound, 1048576 bytes, the text is still accepted, and being one long comment it
  // gives an empty configuration. With the check before it, this pins the limit to the byte.
  EXPECT_EQ(parseWebConfig(path, std::string(1 << 20, '#'), config), "");
  // rfind() with position 0 looks at the start of the string only, so this asks whether the error
  // begins with the path and a colon. The rest is left open, as the position and wording for an
  // unfinished map are not what is tested here.
  EXPECT_EQ(parseWebConfig(path, "{\n", config).rfind(path + ":", 0), 0u);
}

}  // namespace
}  // namespace watch
}  // namespace vorpa
