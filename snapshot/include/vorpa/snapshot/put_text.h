// SPDX-License-Identifier: MIT
// Untrusted bytes as a JSON value, kept exactly: what every JSON a view or
// a host writes (the watch's /progress.json, the demo's manifest) does with
// a file name or a reason.  Header only, so that this part needs no JSON
// package: the caller's JSON type is the one it already has.

#ifndef VORPA_SNAPSHOT_PUT_TEXT_H_
#define VORPA_SNAPSHOT_PUT_TEXT_H_

#include <string>
#include <string_view>

#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace snapshot {

// Sets object[key] to text; a text that is not valid UTF-8 is given as
// validUtf8(text), and exactly in object[key + "_base64"] (base64()), so
// that a reader gets every byte back.  A valid text leaves any
// key + "_base64" that object holds as it is.  Object is any JSON object
// type whose operator[](std::string) gives a value that takes a
// std::string_view and a std::string (nlohmann::ordered_json and
// nlohmann::json do).
template <class Object>
void putText(Object& object, const std::string& key, std::string_view text) {
  if (isValidUtf8(text)) {
    object[key] = text;
    return;
  }
  object[key] = validUtf8(text);
  object[key + "_base64"] = base64(text);
}

}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_PUT_TEXT_H_
