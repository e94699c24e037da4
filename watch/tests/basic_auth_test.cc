// SPDX-License-Identifier: MIT
#include "vorpa/watch/basic_auth.h"

#include <crypt.h>
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vorpa/snapshot/text_bytes.h"

using namespace std::string_literals;

namespace {

// Every bcrypt the library runs comes through here, so that the tests can
// count them and see which hash each was against.
std::atomic<int> cryptCalls{0};
// Guards lastSetting, since the test with many threads runs bcrypt on several of them at once.
std::mutex lastSettingMutex;
std::string lastSetting;

// Returns a copy made under the lock, so the caller's string cannot change while it is compared.
std::string lastCryptSetting() {
  std::lock_guard<std::mutex> hold(lastSettingMutex);
  return lastSetting;
}

}  // namespace

// A definition in the test program is found before the one in the shared libcrypt, so the calls of
// the code under test land here. The signature must stay that of crypt.h.
extern "C" char* crypt_rn(const char* phrase, const char* setting, void* data, int size) {
  using Crypt = char* (*)(const char*, const char*, void*, int);
  // RTLD_NEXT finds the next crypt_rn after this one, the real one. A static local is set once
  // even when threads race to it.
  static const auto real = reinterpret_cast<Crypt>(dlsym(RTLD_NEXT, "crypt_rn"));
  ++cryptCalls;
  {
    // The lock covers only the copy and is let go before the slow hash, so that the threads can
    // still hash side by side.
    std::lock_guard<std::mutex> hold(lastSettingMutex);
    lastSetting = setting;
  }
  return real(phrase, setting, data, size);
}

namespace vorpa {
namespace watch {
namespace {

// A cost-4 bcrypt hash of password, with the given prefix.
std::string hashOf(const std::string& password, const char* prefix = "$2b$") {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // Cost 4 is the lowest bcrypt takes and keeps the tests quick. With no bytes given, the library
  // draws the salt itself, so two hashes of one password differ. A failure gives an empty string,
  // which SetUp() catches for the shared hashes.
  if (crypt_gensalt_rn(prefix, 4, nullptr, 0, setting, sizeof setting) == nullptr) return {};
  crypt_data data{};
  // Goes through the wrapper above, so making a hash adds 1 to cryptCalls; tests that count must
  // reset it afterwards.
  const char* hash = crypt_rn(password.c_str(), setting, &data, sizeof data);
  return hash != nullptr ? hash : "";
}

std::string basic(const std::string& user, const std::string& password) {
  return "Basic " + snapshot::base64(user + ":" + password);
}

class BasicAuthCheck : public ::testing::Test {
 protected:
  // The two hashes are made once and shared by the tests, with a different prefix each.
  static void SetUpTestSuite() {
    alice_ = new std::string(hashOf("wonderland"));
    bob_ = new std::string(hashOf("builder", "$2y$"));
  }
  static void TearDownTestSuite() {
    delete alice_;
    delete bob_;
  }

  void SetUp() override {
    ASSERT_TRUE(isBcryptHash(*alice_)) << *alice_;
    ASSERT_TRUE(isBcryptHash(*bob_)) << *bob_;
    // Forgets the bcrypts that made the hashes, so that each test counts from 0.
    cryptCalls = 0;
  }

  static std::string* alice_;
  static std::string* bob_;
  // GoogleTest builds a new fixture for each test, so nothing that passed in one is remembered in
  // the next. alice must stay first: the test of an unknown user expects her hash.
  BasicAuth auth_{{{"alice", *alice_}, {"bob", *bob_}}};
};

std::string* BasicAuthCheck::alice_ = nullptr;
std::string* BasicAuthCheck::bob_ = nullptr;

TEST_F(BasicAuthCheck, AllowsOnlyTheRightPasswordOfAKnownUser) {
  EXPECT_TRUE(auth_.enabled());
  EXPECT_TRUE(auth_.allows(basic("alice", "wonderland")));
  EXPECT_TRUE(auth_.allows(basic("bob", "builder")));
  EXPECT_FALSE(auth_.allows(basic("alice", "builder")));
  // A password one character short must fail just as a different one does.
  EXPECT_FALSE(auth_.allows(basic("alice", "wonderlan")));
  EXPECT_FALSE(auth_.allows(basic("alice", "")));
  // User names are compared by case.
  EXPECT_FALSE(auth_.allows(basic("Alice", "wonderland")));
  EXPECT_FALSE(auth_.allows(basic("carol", "wonderland")));
  // A password may hold a colon: the name ends at the first.
  const BasicAuth colon({{"dave", hashOf("a:b")}});
  EXPECT_TRUE(colon.allows(basic("dave", "a:b")));
}

TEST_F(BasicAuthCheck, AnUnknownUserCostsABcryptAgainstTheFirstUsersHash) {
  // Were an unknown name refused at once, the quicker answer would tell a caller which names
  // exist.
  EXPECT_FALSE(auth_.allows(basic("carol", "wonderland")));
  EXPECT_EQ(cryptCalls, 1);
  EXPECT_EQ(lastCryptSetting(), *alice_);
  EXPECT_FALSE(auth_.allows(basic("bob", "wonderland")));
  EXPECT_EQ(cryptCalls, 2);
  // A known user's wrong password is checked against that user's own hash, not the first one.
  EXPECT_EQ(lastCryptSetting(), *bob_);
}

TEST_F(BasicAuthCheck, RemembersOnlyWhatPassed) {
  const std::string right = basic("alice", "wonderland");
  EXPECT_TRUE(auth_.allows(right));
  EXPECT_TRUE(auth_.allows(right));
  EXPECT_TRUE(auth_.allows(right));
  // The first request ran the bcrypt; the next two were answered from memory.
  EXPECT_EQ(cryptCalls, 1);
  // The same credentials written otherwise are another value.
  EXPECT_TRUE(auth_.allows("basic  " + snapshot::base64("alice:wonderland")));
  EXPECT_EQ(cryptCalls, 2);
  // Each failure costs a bcrypt again.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(auth_.allows(basic("alice", "wrong")));
  // 2 so far and 3 failures, none of them remembered.
  EXPECT_EQ(cryptCalls, 5);
  // What passed for one set of users means nothing to another.
  const BasicAuth other({{"alice", hashOf("other")}});
  // Building other ran a bcrypt in hashOf(), which must not count below.
  cryptCalls = 0;
  EXPECT_FALSE(other.allows(right));
  EXPECT_EQ(cryptCalls, 1);
}

TEST_F(BasicAuthCheck, RemembersTheLast64) {
  // Spaces before the scheme make values that differ and all pass.
  const auto padded = [](int spaces) {
    return std::string(static_cast<std::size_t>(spaces), ' ') + basic("alice", "wonderland");
  };
  // 65 values, with 0 to 64 spaces, one more than the 64 that are kept.
  for (int spaces = 0; spaces <= 64; ++spaces) ASSERT_TRUE(auth_.allows(padded(spaces)));
  ASSERT_EQ(cryptCalls, 65);
  // 64 and 1 are the newest and the oldest value still kept, and neither costs a bcrypt.
  EXPECT_TRUE(auth_.allows(padded(64)));
  EXPECT_TRUE(auth_.allows(padded(1)));
  EXPECT_EQ(cryptCalls, 65);
  EXPECT_TRUE(auth_.allows(padded(0)));  // forgotten, the oldest
  EXPECT_EQ(cryptCalls, 66);
}

TEST_F(BasicAuthCheck, RefusesMalformedValuesWithoutABcrypt) {
  // The base64 of "alice:wonderland" has 24 characters. Dropping one or adding "=" gives 23 or 25,
  // no multiple of 4, while the "*" keeps the length but is not in the alphabet. "alice" alone
  // decodes well but has no colon.
  const std::string malformed[] = {
      "", "Basic", "Basic ", "Basic" + snapshot::base64("alice:wonderland"),
      "Bearer " + snapshot::base64("alice:wonderland"),
      "Basic " + snapshot::base64("alice:wonderland").substr(1),
      "Basic " + snapshot::base64("alice:wonderland") + "=", "Basic " + snapshot::base64("alice"),
      "Basic " + snapshot::base64(""), "Basic\t" + snapshot::base64("alice:wonderland"),
      "Basic *" + snapshot::base64("alice:wonderland").substr(1),
      // crypt_rn would read it as "wonderland".
      "Basic " + snapshot::base64("alice:wonderland\0x"s)};
  for (const std::string& value : malformed) EXPECT_FALSE(auth_.allows(value)) << value;
  EXPECT_EQ(cryptCalls, 0);
}

TEST_F(BasicAuthCheck, TakesTheSchemeInAnyCaseAndSpacesAround) {
  const std::string credentials = snapshot::base64("alice:wonderland");
  for (const std::string& value : {"basic " + credentials, "BASIC " + credentials,
                                   "Basic   " + credentials, " \tBasic " + credentials + " \t"}) {
    EXPECT_TRUE(auth_.allows(value)) << value;
  }
}

TEST_F(BasicAuthCheck, AllowsNothingWithNoUsers) {
  const BasicAuth none({});
  EXPECT_FALSE(none.enabled());
  EXPECT_FALSE(none.allows(basic("alice", "wonderland")));
  EXPECT_FALSE(none.allows(""));
}

TEST_F(BasicAuthCheck, GivesTheSameAnswersFromManyThreads) {
  std::atomic<int> wrongAnswers{0};
  std::vector<std::thread> threads;
  threads.reserve(4);
  // Threads 0 and 2 are alice, 1 and 3 are bob. (i + t) % 2 alternates right and wrong passwords,
  // so each thread sends 5 of each through the one auth_ they share.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const bool right = (i + t) % 2 == 0;
        const bool isAlice = t % 2 == 0;
        const std::string password = !right ? "no" : isAlice ? "wonderland" : "builder";
        const std::string value = basic(isAlice ? "alice" : "bob", password);
        // Counted here and checked once after the joins, so that the threads share only an atomic.
        if (auth_.allows(value) != right) ++wrongAnswers;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongAnswers, 0);
}

TEST(IsBcryptHash, TakesTheThreePrefixesAndCostsFrom4To31Only) {
  // A "$" and 53 characters: with a head of 6, such as "$2b$10", that makes the 60 of a bcrypt
  // hash.
  const std::string tail = "$abcdefghijklmnopqrstuu5Nn5VcaeHxBaIqtWRzwSLnJr6bxsAcm";
  for (const char* head : {"$2a$04", "$2b$10", "$2y$31"}) {
    EXPECT_TRUE(isBcryptHash(head + tail)) << head;
  }
  // Each head breaks one rule: an unlisted letter, a cost below 4, one above 31, one that is not a
  // number, another major version, and a "$" too many.
  for (const char* head : {"$2x$10", "$2b$03", "$2b$32", "$2b$1a", "$3b$10", "$2b$10$"}) {
    EXPECT_FALSE(isBcryptHash(head + tail)) << head;
  }
  const std::string good = "$2b$10" + tail;
  // One character short, then one too long, then the right length with a last character outside
  // bcrypt's alphabet.
  EXPECT_FALSE(isBcryptHash(good.substr(0, 59)));
  EXPECT_FALSE(isBcryptHash(good + "a"));
  EXPECT_FALSE(isBcryptHash(good.substr(0, 59) + "!"));
  EXPECT_FALSE(isBcryptHash(""));
}

}  // namespace
}  // namespace watch
}  // namespace vorpa
