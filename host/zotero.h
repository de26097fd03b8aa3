// Search of the local Zotero library over its local web API on the loopback interface. The reply
// comes from whatever listens on that port, so it is read bounded in time and size and parsed as
// untrusted input; no byte of it ever reaches an error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "dispatcher.h"

namespace talvo::zotero {

inline constexpr std::uint16_t kPort = 23119;
inline constexpr std::size_t kQueryMaxChars = 160;
inline constexpr std::size_t kReadChunk = 8192;
inline constexpr std::size_t kResponseMaxBytes = 4194304;
inline constexpr std::size_t kItemsShown = 25;
inline constexpr std::size_t kItemsAsked = kItemsShown + 1;
inline constexpr int kMaxJsonDepth = 64;

// The three rejections the page translates.
inline constexpr const char* kUnavailable = "zoteroUnavailable";
inline constexpr const char* kLocalApiDisabled = "zoteroLocalApiDisabled";
inline constexpr const char* kResponseInvalid = "zoteroResponseInvalid";

// Where and how long to talk; tests point it at their own listener with short limits.
struct Endpoint {
    std::uint16_t port = kPort;
    std::chrono::milliseconds connect_timeout{4000};
    std::chrono::milliseconds write_timeout{4000};
    std::chrono::milliseconds read_timeout{4000};
};

// The query trimmed of white space and cut to its first 160 characters.
std::string clean_query(const std::string& query);
// application/x-www-form-urlencoded, byte by byte.
std::string form_encode(const std::string& text);
// The whole HTTP/1.0 request for a cleaned query.
std::string request_bytes(const std::string& query);
// The reply object {items, more}, or one of the three rejections.
Result<json> parse_zotero_response(const std::string& response);
// One exchange with the endpoint for a cleaned, non-empty query.
Result<json> zotero_search_request(const std::string& query, const Endpoint& endpoint);

}  // namespace talvo::zotero

namespace talvo::commands {

Result<json> search_local_zotero(const std::string& query);

}  // namespace talvo::commands
