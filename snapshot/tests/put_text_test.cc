// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/put_text.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace vorpa {
namespace snapshot {
namespace {

// Any object type whose values take a string will do; the JSON types the
// views use are tested where they write their JSON.
using Object = std::map<std::string, std::string>;

TEST(PutText, AddsExactBytesOnlyForTextThatIsNotUtf8) {
  Object object = {{"other", "1"}};
  putText(object, "name", "caf\xc3\xa9");
  putText(object, "path", "a\xff");
  EXPECT_EQ(object, (Object{{"other", "1"},
                            {"name", "caf\xc3\xa9"},
                            {"path", "a\xef\xbf\xbd"},
                            {"path_base64", "Yf8="}}));
}

}  // namespace
}  // namespace snapshot
}  // namespace vorpa
