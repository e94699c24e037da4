// SPDX-License-Identifier: MIT
#include "vorpa/watch/web_config.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <sstream>
#include <unordered_set>
#include <utility>

#include <yaml-cpp/anchor.h>
#include <yaml-cpp/emitterstyle.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "small_file.h"
#include "tls_names.h"
#include "vorpa/watch/basic_auth_user.h"

namespace vorpa {
namespace watch {
namespace {

// In the order of the enums, with the names the file uses.
constexpr const char* kClientAuthNames[] = {"NoClientCert", "RequestClientCert",
                                            "RequireAnyClientCert", "VerifyClientCertIfGiven",
                                            "RequireAndVerifyClientCert"};
// The loader casts an index here to TlsVersion ("TLS12" is 2), and checkTlsSettings() goes back
// from the enum to the name. An entry added to only one of the two would silently shift the
// meaning of those after it.
constexpr const char* kVersionNames[] = {"TLS10", "TLS11", "TLS12", "TLS13"};

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

template <std::size_t N>
std::string nameList(const char* const (&names)[N]) {
  std::string list;
  for (const char* name : names) list += (list.empty() ? "" : ", ") + std::string(name);
  return list;
}

// The index of name in names, or -1.
template <std::size_t N>
int indexOf(const char* const (&names)[N], const std::string& name) {
  // The spelling must match exactly: "tls12" gives -1, not the index of "TLS12".
  for (std::size_t i = 0; i < N; ++i) {
    if (name == names[i]) return static_cast<int>(i);
  }
  return -1;
}

// The file being read, for errors that name it and a place in it.
class Source {
 public:
  // The directory of "/etc/vorpa/web.yml" is "/etc/vorpa"; that of a bare "web.yml" is empty,
  // which resolve() tests for.
  explicit Source(const std::string& path)
      : path_(path), directory_(std::filesystem::path(path).parent_path()) {}

  const std::string& path() const { return path_; }

  // "PATH:LINE:COLUMN: reason", or "PATH: reason" for a null mark.
  std::string error(const YAML::Mark& mark, const std::string& reason) const {
    if (mark.is_null()) return path_ + ": " + reason;
    return path_ + ":" + std::to_string(mark.line + 1) + ":" + std::to_string(mark.column + 1) +
           ": " + reason;
  }

  // name as the exporters take it: relative to the file's directory.
  std::string resolve(const std::string& name) const {
    // With the config at "/etc/vorpa/web.yml", "tls/cert.pem" becomes "/etc/vorpa/tls/cert.pem",
    // while "/srv/cert.pem" stays as it is. When the config's own path has no directory, the name
    // is left alone and so is relative to the working directory, as the config is.
    const std::filesystem::path file(name);
    if (file.is_absolute() || directory_.empty()) return name;
    return (directory_ / file).string();
  }

 private:
  std::string path_;
  std::filesystem::path directory_;
};

// Calls take(name, key, value) for each pair of map, in the file's order,
// and returns the first error it returns.  Keys must be strings, each given
// once.
template <class Take>
std::string forEachPair(const Source& source, const YAML::Node& map, Take take) {
  // A set, not a look back over the pairs before: that took 15 s for the
  // 14,000 users a 1 MiB file holds.
  std::unordered_set<std::string> seen;
  for (auto pair = map.begin(); pair != map.end(); ++pair) {
    // Copies (which share the nodes): the iterator's -> gives a temporary.
    const YAML::Node key = pair->first;
    const YAML::Node value = pair->second;
    // Tested before Scalar() is used, since a list or a map can be a key in YAML.
    if (!key.IsScalar()) return source.error(key.Mark(), "a key that is not a string");
    // A repeated key stops here before take() sees its second value, so a later line cannot
    // silently override an earlier one.
    if (!seen.insert(key.Scalar()).second) {
      return source.error(key.Mark(), inQuotes(key.Scalar()) + " is given twice");
    }
    std::string error = take(key.Scalar(), key, value);
    // The pairs before this one have been taken already, so the target may be half filled on
    // error. That does no harm because parseWebConfig() fills a WebConfig of its own and drops it
    // when there is an error.
    if (!error.empty()) return error;
  }
  return {};
}

// Sets text to value, which must be a string that is not empty; what names
// it in the error.
std::string readText(const Source& source, const YAML::Node& key, const YAML::Node& value,
                     const std::string& what, std::string& text) {
  // Null is tested first because "cert_file:" with nothing after it is neither a scalar nor a
  // mistake of type; the error then points at the key, the part that is really there.
  if (value.IsNull()) return source.error(key.Mark(), what + " has no value");
  if (!value.IsScalar()) return source.error(value.Mark(), what + " must be a string");
  // An explicit "" is a scalar, not null, so it passes both tests above and is caught here.
  if (value.Scalar().empty()) return source.error(value.Mark(), what + " is empty");
  text = value.Scalar();
  return {};
}

// Sets index to that of value's name in names.
template <std::size_t N>
std::string readName(const Source& source, const YAML::Node& key, const YAML::Node& value,
                     const char* const (&names)[N], int& index) {
  std::string name;
  std::string error = readText(source, key, value, key.Scalar(), name);
  if (!error.empty()) return error;
  // On an unknown name index is left at -1, so a caller must look at the error before it casts
  // index to an enum.
  index = indexOf(names, name);
  if (index < 0) {
    return source.error(value.Mark(),
                        key.Scalar() + " " + inQuotes(name) + " is none of " + nameList(names));
  }
  return {};
}

// "true" or "false", as Prometheus's own files spell them.
std::string readBool(const Source& source, const YAML::Node& key, const YAML::Node& value,
                     bool& flag) {
  std::string text;
  std::string problem = readText(source, key, value, key.Scalar(), text);
  if (!problem.empty()) return problem;
  // The text itself is compared, not converted by yaml-cpp, whose conversion to bool also takes
  // words such as "yes" and "on"; here those are errors.
  if (text != "true" && text != "false") {
    return source.error(value.Mark(),
                        key.Scalar() + " must be true or false, not " + inQuotes(text));
  }
  flag = text == "true";
  return {};
}

// Calls take(item) for each item of value, which must be a list of
// strings that are not empty ("[]" is an empty list, no error).
template <class Take>
std::string readNameList(const Source& source, const YAML::Node& key, const YAML::Node& value,
                         Take take) {
  const std::string& what = key.Scalar();
  if (value.IsNull()) return source.error(key.Mark(), what + " has no value");
  // A single name without the list's dash or brackets is refused too, not taken as a list of one.
  if (!value.IsSequence()) return source.error(value.Mark(), what + " must be a list of names");
  for (const YAML::Node& item : value) {
    if (!item.IsScalar()) return source.error(item.Mark(), what + " must be a list of names");
    if (item.Scalar().empty()) return source.error(item.Mark(), what + " holds an empty name");
    // take() gets the node rather than its text, so that its error can point at the item and not
    // just at the list.
    std::string error = take(item);
    if (!error.empty()) return error;
  }
  return {};
}

// One of the files that tls_server_config names.
struct NamedFile {
  const char* key;
  std::string* path;  // where the resolved path goes
  YAML::Mark mark;    // null while not given
};

// A tls_server_config as it is read, with where each file and the
// client_auth_type were given, for the checks that come after.
struct TlsReading {
  // Each entry of files points at the member of config that receives its path, so config must stay
  // where it is for as long as this object is used.
  explicit TlsReading(TlsServerConfig& config)
      : tls(config),
        files{{"cert_file", &config.certFile, YAML::Mark::null_mark()},
              {"key_file", &config.keyFile, YAML::Mark::null_mark()},
              {"client_ca_file", &config.clientCaFile, YAML::Mark::null_mark()}} {}
  // The names below refer into this object's own files.
  TlsReading(const TlsReading&) = delete;
  TlsReading& operator=(const TlsReading&) = delete;

  TlsServerConfig& tls;
  NamedFile files[3];
  // Loops go over files, and the checks use these names. Their indices must follow the order in
  // which the constructor fills the array, and they are declared after it because they bind to its
  // elements.
  NamedFile& cert = files[0];
  NamedFile& privateKey = files[1];
  NamedFile& clientCa = files[2];
  // Stays null when client_auth_type is absent; Source::error() then gives the path without a
  // line.
  YAML::Mark clientAuthMark = YAML::Mark::null_mark();
  YAML::Mark maxVersionMark = YAML::Mark::null_mark();
};

// Reads the key called name into the file of files it names, if any.
// Sets found to whether one did.
template <std::size_t N>
std::string readFileName(const Source& source, const std::string& name, const YAML::Node& key,
                         const YAML::Node& value, NamedFile (&files)[N], bool& found) {
  // An empty return value alone would be ambiguous: it means both "read without error" and "not
  // the name of a file key". found tells the two apart.
  found = false;
  for (NamedFile& file : files) {
    if (name != file.key) continue;
    // Set before the value is read, so that a bad value is reported as such and the caller does
    // not go on to call the key unknown.
    found = true;
    std::string text;
    std::string problem = readText(source, key, value, name, text);
    if (!problem.empty()) return problem;
    *file.path = source.resolve(text);
    // Set only once the path is stored. From here on a mark that is not null means "given", which
    // is what checkTlsSettings(), readTlsClient() and checkFiles() go by.
    file.mark = value.Mark();
    return {};
  }
  return {};
}

// Reads one key of tls_server_config.
std::string readTlsSetting(const Source& source, const std::string& name, const YAML::Node& key,
                           const YAML::Node& value, TlsReading& reading) {
  bool found = false;
  std::string problem = readFileName(source, name, key, value, reading.files, found);
  // Returns whether or not there was a problem: the key has been dealt with, and none of the names
  // below can match.
  if (found) return problem;
  int index = 0;
  if (name == "client_auth_type") {
    problem = readName(source, key, value, kClientAuthNames, index);
    if (!problem.empty()) return problem;
    reading.tls.clientAuth = static_cast<ClientAuth>(index);
    reading.clientAuthMark = value.Mark();
    return {};
  }
  if (name == "min_version" || name == "max_version") {
    problem = readName(source, key, value, kVersionNames, index);
    if (!problem.empty()) return problem;
    // The cast relies on kVersionNames being in the enum's order; readName() has made sure that
    // index is not -1.
    const auto version = static_cast<TlsVersion>(index);
    // A setting the server could not honour is refused here, not left to
    // fail every handshake.
    if (version == TlsVersion::kTls10 || version == TlsVersion::kTls11) {
      return source.error(value.Mark(), name + " " + value.Scalar() +
                                            " is not served: TLS 1.2 and 1.3 only (TLS12 or "
                                            "TLS13)");
    }
    if (name == "min_version") {
      reading.tls.minVersion = version;
    } else {
      reading.tls.maxVersion = version;
      // Only the upper bound's place is kept, because the error for a reversed range is reported
      // at max_version. The range cannot be checked here, as min_version may come later in the
      // file.
      reading.maxVersionMark = value.Mark();
    }
    return {};
  }
  if (name == "cipher_suites") {
    return readNameList(source, key, value, [&](const YAML::Node& item) -> std::string {
      const Suite suite = findSuite(item.Scalar());
      switch (suite.kind) {
        case SuiteKind::kServed:
          // Go's name is stored, not OpenSSL's: useSuites() looks it up again when the context is
          // set up. The order of the file is kept, and it is the order of the cipher list.
          reading.tls.cipherSuites.push_back(item.Scalar());
          return {};
        case SuiteKind::kWeak:
          return source.error(item.Mark(), "cipher suite " + item.Scalar() +
                                               " is not served: TLS 1.2 serves only ECDHE "
                                               "with AES-GCM or ChaCha20-Poly1305 (" +
                                               servedSuiteNames() + ")");
        case SuiteKind::kTls13:
          return source.error(item.Mark(), "cipher suite " + item.Scalar() +
                                               " is TLS 1.3's, whose suites are not "
                                               "configurable (all are served): name TLS 1.2 "
                                               "suites only");
        // Leaves the switch for the error below it. There is no default label, so a compiler that
        // warns about unhandled enumerators can point here when SuiteKind grows.
        case SuiteKind::kUnknown:
          break;
      }
      return source.error(item.Mark(), "cipher suite " + inQuotes(item.Scalar()) + " is none of " +
                                           servedSuiteNames());
    });
  }
  if (name == "curve_preferences") {
    return readNameList(source, key, value, [&](const YAML::Node& item) -> std::string {
      // Only asks whether the curve is known; the name is translated later by useCurves(), which
      // also drops repeated ones, so a curve given twice is no error here.
      if (findCurve(item.Scalar()) == nullptr) {
        return source.error(item.Mark(),
                            "curve " + inQuotes(item.Scalar()) + " is none of " + curveNames());
      }
      reading.tls.curvePreferences.push_back(item.Scalar());
      return {};
    });
  }
  if (name == "prefer_server_cipher_suites") {
    return readBool(source, key, value, reading.tls.preferServerCipherSuites);
  }
  // Reached by every name that no branch above returned for. The list in the text is written by
  // hand, so a new key needs a branch and a place in it.
  return source.error(key.Mark(), "unknown key " + inQuotes(name) +
                                      " in tls_server_config (known: cert_file, key_file, "
                                      "client_auth_type, client_ca_file, min_version, "
                                      "max_version, cipher_suites, prefer_server_cipher_suites, "
                                      "curve_preferences)");
}

// The settings that only make sense together.
std::string checkTlsSettings(const Source& source, const YAML::Node& node,
                             const TlsReading& reading) {
  // Runs after all keys are read, since YAML lets them come in any order and a key's partner may
  // follow it.
  const TlsServerConfig& tls = reading.tls;
  // Tested before the two single cases, which can then count on the other mark being set and use
  // it for the place of the error.
  if (reading.cert.mark.is_null() && reading.privateKey.mark.is_null()) {
    return source.error(node.Mark(), "tls_server_config needs cert_file and key_file");
  }
  if (reading.privateKey.mark.is_null()) {
    return source.error(reading.cert.mark, "cert_file is given but no key_file");
  }
  if (reading.cert.mark.is_null()) {
    return source.error(reading.privateKey.mark, "key_file is given but no cert_file");
  }
  const bool verifies = tls.clientAuth == ClientAuth::kVerifyClientCertIfGiven ||
                        tls.clientAuth == ClientAuth::kRequireAndVerifyClientCert;
  // A mode that verifies has nothing to verify against without a CA, as configureTls() adds only
  // the CAs of this file. RequestClientCert and RequireAnyClientCert do without one because they
  // accept a certificate unchecked.
  if (verifies && reading.clientCa.mark.is_null()) {
    return source.error(reading.clientAuthMark,
                        "client_auth_type " +
                            std::string(kClientAuthNames[static_cast<int>(tls.clientAuth)]) +
                            " needs client_ca_file");
  }
  // Equal bounds are allowed and serve a single version: for TLS12 to TLS12, 2 < 2 is false. TLS12
  // as the maximum with TLS13 as the minimum gives 2 < 3 and is refused.
  if (static_cast<int>(tls.maxVersion) < static_cast<int>(tls.minVersion)) {
    // Only a max_version of TLS12 with a min_version of TLS13 gets here.
    return source.error(
        reading.maxVersionMark,
        std::string("max_version ") + kVersionNames[static_cast<int>(tls.maxVersion)] +
            " is below min_version " + kVersionNames[static_cast<int>(tls.minVersion)]);
  }
  // A CA file with no request for a certificate would have no effect, so the contradiction is an
  // error. In the modes that ask without checking it is accepted, since its CAs are still named to
  // the client in the request.
  if (!reading.clientCa.mark.is_null() && tls.clientAuth == ClientAuth::kNoClientCert) {
    return source.error(reading.clientCa.mark,
                        "client_ca_file is given but client_auth_type is NoClientCert, which asks "
                        "for no client certificate");
  }
  return {};
}

// Whether each file given can be read; configureTls() and
// configureTlsClient() read them again.
template <std::size_t N>
std::string checkFiles(const Source& source, const NamedFile (&files)[N]) {
  for (const NamedFile& file : files) {
    // A file that was not given has no path to open.
    if (file.mark.is_null()) continue;
    std::string contents;
    // The contents are thrown away: this finds a file that is missing, unreadable, not regular or
    // too large, and reports it at the line that names it. Whether it holds a usable certificate
    // or key only shows when the TLS context is set up.
    const std::string problem = readSmallFile(*file.path, contents);
    if (!problem.empty()) {
      return source.error(file.mark, std::string("cannot read ") + file.key + " " +
                                         inQuotes(*file.path) + ": " + problem);
    }
  }
  return {};
}

std::string readTls(const Source& source, const YAML::Node& key, const YAML::Node& node,
                    TlsServerConfig& tls) {
  // Unlike an empty basic_auth_users, an empty section is an error, because a server's TLS cannot
  // do without a certificate and key.
  if (node.IsNull()) {
    return source.error(key.Mark(), "tls_server_config is empty: it needs cert_file and key_file");
  }
  if (!node.IsMap()) return source.error(node.Mark(), "tls_server_config must be a map");
  // Holds pointers into tls, so what readTlsSetting() reads lands directly in the caller's config.
  TlsReading reading(tls);
  std::string error = forEachPair(
      source, node, [&](const std::string& name, const YAML::Node& k, const YAML::Node& value) {
        return readTlsSetting(source, name, k, value, reading);
      });
  // Each stage runs only if the one before it passed: the combination checks need every key read,
  // and files are opened last, when the settings are known to fit together.
  if (error.empty()) error = checkTlsSettings(source, node, reading);
  if (error.empty()) error = checkFiles(source, reading.files);
  return error;
}

std::string readUsers(const Source& source, const YAML::Node& node,
                      std::vector<BasicAuthUser>& users) {
  // "basic_auth_users:" with nothing after it means no users, and is accepted.
  if (node.IsNull()) return {};
  if (!node.IsMap()) {
    return source.error(node.Mark(), "basic_auth_users must be a map of user names to hashes");
  }
  return forEachPair(
      source, node,
      [&](const std::string& name, const YAML::Node& key, const YAML::Node& value) -> std::string {
        // Basic auth sends "name:password" and the receiver splits at the first colon. User "a:b"
        // with password "c" would arrive as user "a" with password "b:c", so such an entry could
        // never match.
        if (name.find(':') != std::string::npos) {
          return source.error(key.Mark(), "user name " + inQuotes(name) +
                                              " has a colon, which basic auth "
                                              "cannot send");
        }
        // The errors below name the user by this text and do not repeat the value, which keeps
        // hashes, or a password put there by mistake, out of them.
        const std::string what = "the hash of user " + inQuotes(name);
        std::string hash;
        std::string problem = readText(source, key, value, what, hash);
        if (!problem.empty()) return problem;
        if (!isBcryptHash(hash)) {
          return source.error(value.Mark(), what +
                                                " is not bcrypt ($2a$, $2b$ or $2y$, a cost "
                                                "from 04 to 31, then 53 characters)");
        }
        // Names are unique in users, because forEachPair() has refused a key given twice.
        users.push_back({name, hash});
        return {};
      });
}

// A map, or null for none; what names it in the error.
std::string checkMap(const Source& source, const YAML::Node& node, const std::string& what) {
  // Null passes, so a caller has to test for it before or after this call, according to whether an
  // empty section is an error for it.
  if (node.IsNull() || node.IsMap()) return {};
  return source.error(node.Mark(), what + " must be a map");
}

std::string readTlsClient(const Source& source, const YAML::Node& node, TlsClientConfig& tls) {
  if (std::string problem = checkMap(source, node, "tls_config"); !problem.empty()) return problem;
  // An empty tls_config leaves tls at its defaults.
  if (node.IsNull()) return {};
  // cert and privateKey below are taken from this array by index, so its order matters.
  NamedFile files[] = {{"ca_file", &tls.caFile, YAML::Mark::null_mark()},
                       {"cert_file", &tls.certFile, YAML::Mark::null_mark()},
                       {"key_file", &tls.keyFile, YAML::Mark::null_mark()}};
  std::string error = forEachPair(
      source, node,
      [&](const std::string& name, const YAML::Node& key, const YAML::Node& value) -> std::string {
        bool found = false;
        std::string problem = readFileName(source, name, key, value, files, found);
        if (found) return problem;
        if (name == "server_name") return readText(source, key, value, name, tls.serverName);
        if (name == "insecure_skip_verify") {
          return readBool(source, key, value, tls.insecureSkipVerify);
        }
        return source.error(key.Mark(), "unknown key " + inQuotes(name) +
                                            " in tls_config (known: ca_file, cert_file, key_file, "
                                            "server_name, insecure_skip_verify)");
      });
  if (!error.empty()) return error;
  const NamedFile& cert = files[1];
  const NamedFile& privateKey = files[2];
  // A client may have no certificate at all, unlike a server, but half of a pair is refused.
  // ca_file is optional too: without it configureTlsClient() uses the system's store.
  if (!cert.mark.is_null() && privateKey.mark.is_null()) {
    return source.error(cert.mark, "cert_file is given but no key_file");
  }
  if (cert.mark.is_null() && !privateKey.mark.is_null()) {
    return source.error(privateKey.mark, "key_file is given but no cert_file");
  }
  return checkFiles(source, files);
}

// Sets password to the contents of the file at path, without the white
// space around them.
std::string readPasswordFile(const Source& source, const YAML::Mark& mark, const std::string& path,
                             std::string& password) {
  std::string contents;
  if (std::string problem = readSmallFile(path, contents); !problem.empty()) {
    return source.error(mark, "cannot read password_file " + inQuotes(path) + ": " + problem);
  }
  constexpr const char* kSpace = " \t\r\n\v\f";
  const std::size_t first = contents.find_first_not_of(kSpace);
  // Holds for a file of no bytes and for one of white space alone, such as a single newline.
  if (first == std::string::npos) {
    return source.error(mark, "password_file " + inQuotes(path) + " is empty");
  }
  // For " pw\n" the first character kept is at 1 and the last at 2, so the length is 2 + 1 - 1 = 2
  // and the password is "pw". White space inside the password stays. The second search cannot
  // fail, since the first one found a character.
  password = contents.substr(first, contents.find_last_not_of(kSpace) + 1 - first);
  return {};
}

std::string readBasicAuthClient(const Source& source, const YAML::Node& key, const YAML::Node& node,
                                PushClientConfig& push) {
  if (node.IsNull()) return source.error(key.Mark(), "basic_auth is empty: it needs username");
  if (std::string problem = checkMap(source, node, "basic_auth"); !problem.empty()) return problem;
  // A mark that is not null records that the key was given, whatever its place in the file, for
  // the checks after the loop.
  YAML::Mark passwordMark = YAML::Mark::null_mark();
  YAML::Mark fileMark = YAML::Mark::null_mark();
  std::string passwordFile;
  std::string error = forEachPair(
      source, node,
      [&](const std::string& name, const YAML::Node& k, const YAML::Node& value) -> std::string {
        if (name == "username") {
          std::string problem = readText(source, k, value, name, push.username);
          // The colon is looked for only in a name that was read, so an earlier problem is not
          // replaced by this one.
          if (problem.empty() && push.username.find(':') != std::string::npos) {
            problem = source.error(value.Mark(), "username " + inQuotes(push.username) +
                                                     " has a colon, which basic auth cannot send");
          }
          return problem;
        }
        if (name == "password") {
          // Used only as a flag, whereas the mark of password_file also gives the place for
          // errors.
          passwordMark = k.Mark();
          return readText(source, k, value, name, push.password);
        }
        if (name == "password_file") {
          fileMark = value.Mark();
          std::string problem = readText(source, k, value, name, passwordFile);
          // Runs even when readText() failed; the result is then not used, because the error ends
          // the loop and the function.
          passwordFile = source.resolve(passwordFile);
          return problem;
        }
        return source.error(k.Mark(), "unknown key " + inQuotes(name) +
                                          " in basic_auth (known: username, password, "
                                          "password_file)");
      });
  if (!error.empty()) return error;
  // readText() refuses an empty name, so an empty one here means that the key is missing.
  if (push.username.empty()) return source.error(node.Mark(), "basic_auth needs username");
  if (!passwordMark.is_null() && !fileMark.is_null()) {
    return source.error(fileMark, "password and password_file are both given: give one");
  }
  // The file is read only after the other checks have passed, and fills the same field that
  // password would, so whoever uses push sees no difference between the two. With neither key
  // given, a username alone is accepted.
  if (!fileMark.is_null()) return readPasswordFile(source, fileMark, passwordFile, push.password);
  return {};
}

std::string readPushClient(const Source& source, const YAML::Node& node, PushClientConfig& push) {
  if (std::string problem = checkMap(source, node, "push_client_config"); !problem.empty()) {
    return problem;
  }
  if (node.IsNull()) return {};
  return forEachPair(
      source, node,
      [&](const std::string& name, const YAML::Node& key, const YAML::Node& value) -> std::string {
        // The key goes along because an empty basic_auth is an error that has to be placed
        // somewhere; an empty tls_config is accepted, so readTlsClient() does without it.
        if (name == "basic_auth") return readBasicAuthClient(source, key, value, push);
        if (name == "tls_config") return readTlsClient(source, value, push.tls);
        return source.error(key.Mark(), "unknown key " + inQuotes(name) +
                                            " in push_client_config (known: basic_auth, "
                                            "tls_config)");
      });
}

// Counts a stream's documents as the parser hands them over, and keeps
// where the second one's first node is.  The documents are counted rather
// than loaded: on some malformed input ("," alone) yaml-cpp's parser hands
// over empty documents without end, and loading them all grows until
// memory runs out.
class DocumentCounter : public YAML::EventHandler {
 public:
  int documents = 0;
  // Stays empty when the second document reports no node before the count stops.
  std::optional<YAML::Mark> second;

  void OnDocumentStart(const YAML::Mark& /*mark*/) override { ++documents; }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t /*anchor*/) override { node(mark); }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t /*anchor*/) override { node(mark); }
  void OnScalar(const YAML::Mark& mark, const std::string& /*tag*/, YAML::anchor_t /*anchor*/,
                const std::string& /*value*/) override {
    node(mark);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string& /*tag*/,
                       YAML::anchor_t /*anchor*/, YAML::EmitterStyle::value /*style*/) override {
    node(mark);
  }
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark& mark, const std::string& /*tag*/, YAML::anchor_t /*anchor*/,
                  YAML::EmitterStyle::value /*style*/) override {
    node(mark);
  }
  void OnMapEnd() override {}

 private:
  void node(const YAML::Mark& mark) {
    // Every kind of node event comes here, and just the first one of the second document is kept;
    // OnDocumentStart() has raised the count before that document's nodes arrive.
    if (documents == 2 && !second) second = mark;
  }
};

std::string readConfig(const Source& source, const std::string& text, WebConfig& config) {
  std::istringstream stream(text);
  YAML::Parser parser(stream);
  DocumentCounter counter;
  // Stops at the second document, which is already enough to refuse the file; this bound is also
  // what ends the loop on input that yields documents without end. Malformed YAML throws from
  // here, and parseWebConfig() turns that into an error.
  while (counter.documents < 2 && parser.HandleNextDocument(counter)) {
  }
  if (counter.documents > 1) {
    return source.error(counter.second.value_or(YAML::Mark()), "more than one YAML document");
  }
  // The parser above has used up its stream, so the text is parsed a second time, now into nodes.
  const YAML::Node root = YAML::Load(text);  // the one document, if any
  // A file that is empty or holds only comments is valid and leaves config at its defaults.
  if (root.IsNull()) return {};
  if (!root.IsMap()) {
    return source.error(root.Mark(),
                        "must be a map of tls_server_config, basic_auth_users and "
                        "push_client_config");
  }
  return forEachPair(
      source, root,
      [&](const std::string& name, const YAML::Node& key, const YAML::Node& value) -> std::string {
        if (name == "tls_server_config") {
          // Created before it is read, so that readTls() can fill it in place; its presence
          // afterwards is what says that the file has a tls_server_config, since one with an error
          // never leaves parseWebConfig().
          config.tls.emplace();
          return readTls(source, key, value, *config.tls);
        }
        if (name == "basic_auth_users") return readUsers(source, value, config.users);
        if (name == "push_client_config") return readPushClient(source, value, config.push);
        return source.error(key.Mark(), "unknown key " + inQuotes(name) +
                                            " (known: tls_server_config, basic_auth_users, "
                                            "push_client_config)");
      });
}

}  // namespace

std::string parseWebConfig(const std::string& path, const std::string& text, WebConfig& out) {
  std::string error;
  try {
    const Source source(path);
    // Checked here as well as in readSmallFile(), as the text may come from a caller that did not
    // read it from a file. Exactly 1048576 bytes are accepted, one more is not.
    if (text.size() > kMaxConfigFileBytes) {
      return path + ": larger than " + std::to_string(kMaxConfigFileBytes) + " bytes";
    }
    // Filled in place of out, so that on any error out keeps what it held before; a server that
    // reloads its file can go on with the old settings.
    WebConfig config;
    try {
      error = readConfig(source, text, config);
    } catch (const YAML::Exception& e) {
      // Not YAML at all: yaml-cpp says where.
      error = source.error(e.mark, e.msg);
    }
    if (error.empty()) out = std::move(config);
  } catch (const std::exception& e) {
    // Out of memory, say: no file is worth more than an error.
    error = path + ": " + e.what();
  } catch (...) {
    error = path + ": an unknown exception";
  }
  return error;
}

std::string loadWebConfig(const std::string& path, WebConfig& out) {
  try {
    std::string text;
    std::string error = readSmallFile(path, text);
    // readSmallFile() gives only the reason, so the path is added here; the errors of
    // parseWebConfig() below begin with it already.
    if (!error.empty()) return path + ": " + error;
    return parseWebConfig(path, text, out);
  } catch (const std::exception& e) {
    return path + ": " + e.what();
  }
}

}  // namespace watch
}  // namespace vorpa
