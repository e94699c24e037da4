// SPDX-License-Identifier: MIT
// libFuzzer entry point: every input is the text of a web-configuration
// file, read by vorpa::watch's loader as the file web.yml of a directory
// that holds the files a config names (server.crt, server.key, ca.crt,
// push.pass), so that valid configs get past their files too.
//
// Checked: no crash and no sanitizer report; every error starts with the
// file's path; an error leaves the config given as it was; a config read
// holds only what the loader promises (versions served, suites and
// curves known, users without colons and with bcrypt hashes).

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tls_names.h"
#include "vorpa/watch/basic_auth_user.h"
#include "vorpa/watch/web_config.h"

namespace {

using vorpa::watch::TlsVersion;
using vorpa::watch::WebConfig;

void require(bool holds, const char* what, const std::string& detail) {
  if (holds) return;
  std::fprintf(stderr, "web config check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// The directory, made at the first input and removed at exit.
class Directory {
 public:
  Directory() {
    char name[] = "/tmp/vorpa-web-config-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = name;
    for (const char* file : {"server.crt", "server.key", "ca.crt"}) {
      std::ofstream(path_ + "/" + file) << "PEM\n";
    }
    std::ofstream(path_ + "/push.pass") << " secret\n";
  }
  ~Directory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool served(TlsVersion version) {
  return version == TlsVersion::kTls12 || version == TlsVersion::kTls13;
}

void checkRead(const WebConfig& config, const std::string& text) {
  if (config.tls) {
    const auto& tls = *config.tls;
    require(!tls.certFile.empty() && !tls.keyFile.empty(), "TLS without its files", text);
    require(served(tls.minVersion) && served(tls.maxVersion), "a version not served", text);
    require(static_cast<int>(tls.minVersion) <= static_cast<int>(tls.maxVersion),
            "max_version below min_version", text);
    for (const std::string& suite : tls.cipherSuites) {
      require(vorpa::watch::findSuite(suite).kind == vorpa::watch::SuiteKind::kServed,
              "a suite not served", text);
    }
    for (const std::string& curve : tls.curvePreferences) {
      require(vorpa::watch::findCurve(curve) != nullptr, "an unknown curve", text);
    }
  }
  for (const auto& user : config.users) {
    require(user.name.find(':') == std::string::npos, "a user name with a colon", text);
    require(vorpa::watch::isBcryptHash(user.hash), "a hash that is not bcrypt", text);
  }
  require(config.push.username.find(':') == std::string::npos, "a push user with a colon", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Directory directory;
  const std::string path = directory.path() + "/web.yml";
  const std::string text(reinterpret_cast<const char*>(data), size);
  WebConfig config;
  config.users.push_back({"kept", "unchanged"});
  const std::string error = vorpa::watch::parseWebConfig(path, text, config);
  if (!error.empty()) {
    require(error.compare(0, path.size() + 1, path + ":") == 0, "an error without the path", error);
    require(config.users.size() == 1 && config.users[0].name == "kept" && !config.tls,
            "a config changed on error", error);
    return 0;
  }
  checkRead(config, text);
  return 0;
}
