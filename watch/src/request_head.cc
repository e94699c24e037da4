// SPDX-License-Identifier: MIT
#include "request_head.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstdint>

namespace vorpa {
namespace watch {
namespace http = boost::beast::http;

std::size_t headEnd(std::string_view bytes) {
  HeadEnd scanner;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The count takes in the ending byte, so a bare LF at index 0 gives 1, and 0 is left to mean
    // that no end was found.
    if (scanner.next(bytes[i]) != HeadEnd::Found::kNothing) return i + 1;
  }
  return 0;
}

ParsedHead parseRequestHead(std::string_view block, const HostRule& hosts) {
  ParsedHead parsed;
  // HeadEnd reports a bare LF only when no CR comes before it, so a block ended by one cannot
  // finish with CR LF CR LF. The size is tested first because size() - 4 would wrap on a shorter
  // block and substr() would throw.
  if (block.size() < 4 || block.substr(block.size() - 4) != "\r\n\r\n") {
    parsed.refusal = {400, "a bare LF in the request head"};
    return parsed;
  }
  // A line that goes on from the one before: CR LF then a space or a tab
  // anywhere before the blank line.
  const std::size_t end = block.size();
  // Without a match find() gives npos, the largest size_t, which fails the comparison; end is at
  // least 4 here, so end - 2 cannot wrap.
  if (block.find("\r\n ") < end - 2 || block.find("\r\n\t") < end - 2) {
    parsed.refusal = {400, "folded header line"};
    return parsed;
  }
  http::request_parser<http::empty_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
  parser.eager(false);
  boost::beast::error_code error;
  parser.put(boost::asio::buffer(block.data(), block.size()), error);
  // Tested ahead of the general error below, which would answer 400 instead.
  if (error == http::error::header_limit) {
    parsed.refusal = {431, "request headers too large"};
    return parsed;
  }
  if (error || !parser.is_header_done()) {
    parsed.refusal = {400, "malformed request"};
    return parsed;
  }
  // The message moves out of the parser before the checks, so parsed.request is filled even when
  // checkRequest() refuses it.
  parsed.request = parser.release();
  parsed.refusal = checkRequest(parsed.request, hosts);
  return parsed;
}

}  // namespace watch
}  // namespace vorpa
