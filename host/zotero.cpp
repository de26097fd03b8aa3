// The local Zotero search: one GET to 127.0.0.1 with fixed connect, write and read limits, a capped
// response, and a parse that trusts nothing in it. It never looks a name up, follows a redirect or
// uses a proxy, and never puts reply bytes in an error.
#include "zotero.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <algorithm>
#include <array>
#include <optional>

namespace talvo::zotero {
namespace {

using Clock = std::chrono::steady_clock;

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // A longer form must need its length: C0 80 decodes to 0, which fits in one byte, so it is
        // refused.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// The deepest nesting of arrays and objects, counted outside strings without recursion.
int json_depth(const std::string& body) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : body) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        else if (c == ']' || c == '}') --depth;
    }
    return deepest;
}

// Runs the context until the started operation finished or the time is up; on timeout the socket
// is closed and the aborted handler drained. Answers whether the operation finished in time.
bool run_until(asio::io_context& io, asio::ip::tcp::socket& socket, const bool& done,
               std::chrono::milliseconds limit) {
    // A context that ran out of work stays stopped, and without a restart the next run would
    // return at once. The caller must set done to false before starting each operation.
    io.restart();
    if (limit.count() > 0) io.run_for(limit);
    if (done) return true;
    asio::error_code ignored;
    socket.close(ignored);
    io.restart();
    // The pending handler holds references to the caller's locals. Closing the socket aborts the
    // operation, and this run lets the handler finish while those locals still exist.
    io.run();
    return false;
}

}  // namespace

std::string clean_query(const std::string& query) {
    std::size_t begin = 0;
    std::size_t end = query.size();
    while (begin < end && is_space(static_cast<unsigned char>(query[begin]))) ++begin;
    while (end > begin && is_space(static_cast<unsigned char>(query[end - 1]))) --end;
    const std::string trimmed = query.substr(begin, end - begin);
    // Characters, not bytes: count lead bytes and stop before the 161st.
    std::size_t chars = 0;
    // Continuation bytes are not counted, so the cut falls just before a lead byte and never
    // splits a character. With 161 two-byte letters, i is 320 when the limit is met, and 160 whole
    // letters remain.
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) continue;
        if (chars == kQueryMaxChars) return trimmed.substr(0, i);
        ++chars;
    }
    return trimmed;
}

std::string form_encode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // Unsigned, so that c >> 4 stays a valid index from 0 to 15 for bytes of 0x80 and up. An é
        // in UTF-8 becomes %C3%A9.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
            c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// Expects the output of clean_query. Encoding turns CR and LF into %0D and %0A, so the query
// cannot end the request line or add headers. HTTP/1.0 with Connection: close lets the end of the
// connection mark the end of the reply, which the read loop relies on.
std::string request_bytes(const std::string& query) {
    const std::string target = "/api/users/0/items/top?format=csljson&limit=" + std::to_string(kItemsAsked) +
                               "&q=" + form_encode(query);
    return "GET " + target + " HTTP/1.0\r\n" + "Host: localhost:" + std::to_string(kPort) + "\r\n" +
           "Zotero-API-Version: 3\r\n" + "Connection: close\r\n\r\n";
}

Result<json> parse_zotero_response(const std::string& response) {
    if (response.size() < 4) return fail(kResponseInvalid);
    const auto blank = response.find("\r\n\r\n");
    if (blank == std::string::npos) return fail(kResponseInvalid);
    const std::string head = response.substr(0, blank);
    if (!valid_utf8(head)) return fail(kResponseInvalid);
    const auto line_end = head.find_first_of("\r\n");
    const std::string status_line = head.substr(0, line_end);
    // The second token of the status line, split at white space.
    std::size_t i = 0;
    auto skip = [&](bool space) {
        while (i < status_line.size() && is_space(static_cast<unsigned char>(status_line[i])) == space) ++i;
    };
    // For "HTTP/1.0 200 OK" the skips move i from 0 to 8, then 9, which is the start, then 12,
    // giving "200". A line without a second token gives an empty status and ends as kUnavailable.
    skip(true);
    skip(false);
    skip(true);
    const std::size_t start = i;
    skip(false);
    const std::string status = status_line.substr(start, i - start);
    if (status == "403") return fail(kLocalApiDisabled);
    if (status != "200") return fail(kUnavailable);
    const std::string body = response.substr(blank + 4);
    // Measured before parsing, so that a deeply nested body is refused before a tree is built from
    // it.
    if (json_depth(body) > kMaxJsonDepth) return fail(kResponseInvalid);
    // The last argument turns exceptions off, so malformed JSON comes back as a discarded value.
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return fail(kResponseInvalid);
    const json* list = nullptr;
    // Both a bare array and an object with an "items" array are accepted. The list points into
    // parsed, which must outlive the loop below.
    if (parsed.is_array()) list = &parsed;
    else if (parsed.is_object() && parsed.contains("items") && parsed["items"].is_array())
        list = &parsed["items"];
    if (!list) return fail(kResponseInvalid);
    json items = json::array();
    std::size_t objects = 0;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        ++objects;
        if (items.size() < kItemsShown) items.push_back(item);
    }
    // One item more than is shown was asked for, so 26 objects give 25 items and more = true,
    // while exactly 25 give more = false. Entries that are not objects count towards neither.
    return json{{"items", std::move(items)}, {"more", objects >= kItemsAsked}};
}

// Blocks the calling thread while it connects, writes and reads in turn, each step under its own
// limit: about 12 seconds at worst with the defaults. The handlers share done and result, so only
// one operation may be pending at a time.
Result<json> zotero_search_request(const std::string& query, const Endpoint& endpoint) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    const asio::ip::tcp::endpoint peer(asio::ip::address_v4::loopback(), endpoint.port);

    bool done = false;
    asio::error_code result;
    socket.async_connect(peer, [&](const asio::error_code& ec) {
        result = ec;
        done = true;
    });
    if (!run_until(io, socket, done, endpoint.connect_timeout) || result) return fail(kUnavailable);

    const std::string request = request_bytes(query);
    done = false;
    asio::async_write(socket, asio::buffer(request), [&](const asio::error_code& ec, std::size_t) {
        result = ec;
        done = true;
    });
    if (!run_until(io, socket, done, endpoint.write_timeout) || result) return fail(kUnavailable);

    // One deadline for the whole reply, counted from the end of the write.
    const auto deadline = Clock::now() + endpoint.read_timeout;
    std::string response;
    std::array<char, kReadChunk> chunk{};
    for (;;) {
        // Each read gets only the time still left, so a peer that sends a byte now and then cannot
        // extend the deadline. A remainder under one millisecond is cut to 0 and counts as
        // expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            asio::error_code ignored;
            socket.close(ignored);
            return fail(kUnavailable);
        }
        done = false;
        std::size_t got = 0;
        socket.async_read_some(asio::buffer(chunk), [&](const asio::error_code& ec, std::size_t n) {
            result = ec;
            got = n;
            done = true;
        });
        if (!run_until(io, socket, done, left)) return fail(kUnavailable);
        response.append(chunk.data(), got);
        // Checked after each chunk, so the buffer passes the limit by at most one chunk before the
        // exchange is dropped.
        if (response.size() > kResponseMaxBytes) {
            asio::error_code ignored;
            socket.close(ignored);
            return fail(kResponseInvalid);
        }
        // End of stream is the normal end of the reply and is tested first, because it also
        // arrives as an error code and would otherwise be reported as a failure.
        if (result == asio::error::eof) break;
        if (result) {
            asio::error_code ignored;
            socket.close(ignored);
            return fail(kUnavailable);
        }
    }
    asio::error_code ignored;
    socket.close(ignored);
    return parse_zotero_response(response);
}

}  // namespace talvo::zotero

namespace talvo::commands {

Result<json> search_local_zotero(const std::string& query) {
    const std::string cleaned = zotero::clean_query(query);
    // A blank query succeeds with an empty result and opens no connection.
    if (cleaned.empty()) return json{{"items", json::array()}, {"more", false}};
    return zotero::zotero_search_request(cleaned, zotero::Endpoint{});
}

}  // namespace talvo::commands
