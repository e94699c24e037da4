// SPDX-License-Identifier: MIT
// A request's head as the server reads it: the bytes up to where HeadEnd
// says the head ends, parsed and checked.  Pure, so that the fuzz target
// and the tests read a head exactly as a connection does.

#ifndef VORPA_WATCH_SRC_REQUEST_HEAD_H_
#define VORPA_WATCH_SRC_REQUEST_HEAD_H_

#include <cstddef>
#include <string_view>

#include "request_checks.h"

namespace vorpa {
namespace watch {

// The most bytes a head may take, its blank line included; a longer one
// gets 431 without being read further.
constexpr std::size_t kMaxHeaderBytes = std::size_t{32} * 1024;

// Where the head in bytes ends: the length of its prefix up to and with
// the byte at which HeadEnd finds an end (the blank line, or a bare LF), or
// 0 when bytes holds no end yet.
std::size_t headEnd(std::string_view bytes);

struct ParsedHead {
  Refusal refusal;  // status 0: request may be answered
  Request request;  // the parsed request, when refusal.status is 0
};

// Parses block, the bytes of a head up to where headEnd() ends it: 400 for
// a bare LF, a folded header line (obs-fold, which the parser would join
// and a proxy in front might read otherwise) or a malformed request, 431
// for fields over kMaxHeaderBytes, then what checkRequest() refuses.
ParsedHead parseRequestHead(std::string_view block, const HostRule& hosts);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_REQUEST_HEAD_H_
