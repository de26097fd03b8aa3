// The local Zotero search: the request bytes for a table of queries, the reply parse from a table of
// responses, and the socket exchange against an in-process listener on an ephemeral loopback port
// (good reply, slow reply, early close, no listener, oversized reply).
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <functional>
#include <thread>

#include "../zotero.h"

namespace talvo::zotero {
namespace {

using namespace std::chrono_literals;

std::string error_of(const Result<json>& r) { return r.ok() ? "ok" : r.error(); }

TEST(ZoteroRequest, QueriesAreTrimmedCutAndEncodedByteByByte) {
    struct Case {
        std::string query, q;
    } cases[] = {
        {"Smith & Čović", "Smith+%26+%C4%8Covi%C4%87"},
        {"  a b\t", "a+b"},
        {"x*-._~/?=+", "x*-._%7E%2F%3F%3D%2B"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string want = "GET /api/users/0/items/top?format=csljson&limit=26&q=" + c.q +
                                 " HTTP/1.0\r\nHost: localhost:23119\r\nZotero-API-Version: 3\r\n"
                                 "Connection: close\r\n\r\n";
        EXPECT_EQ(request_bytes(clean_query(c.query)), want) << c.query;
    }
    // 200 characters (two bytes each) keep their first 160 characters.
    std::string long_query;
    for (int i = 0; i < 200; ++i) long_query += "č";
    EXPECT_EQ(clean_query(long_query).size(), 320u);
    EXPECT_EQ(clean_query("   \t\n "), "");
}

std::string reply(const std::string& status_line, const std::string& body) {
    return status_line + "\r\nContent-Type: application/json\r\n\r\n" + body;
}

std::string items(int objects, int numbers) {
    std::string out = "[";
    for (int i = 0; i < objects + numbers; ++i) {
        if (i) out += ",";
        out += i < objects ? "{\"id\":\"i" + std::to_string(i) + "\",\"title\":\"T\"}" : "7";
    }
    return out + "]";
}

TEST(ZoteroParse, ResponsesFromATable) {
    struct Case {
        std::string name, response, error;
        std::size_t count;
        bool more;
    } cases[] = {
        {"array", reply("HTTP/1.0 200 OK", items(2, 0)), "ok", 2, false},
        {"items member", reply("HTTP/1.1 200 OK", "{\"items\":" + items(1, 0) + "}"), "ok", 1, false},
        {"30 objects and 2 numbers", reply("HTTP/1.0 200 OK", items(30, 2)), "ok", 25, true},
        {"26 objects", reply("HTTP/1.0 200 OK", items(26, 0)), "ok", 25, true},
        {"25 objects", reply("HTTP/1.0 200 OK", items(25, 3)), "ok", 25, false},
        {"403", reply("HTTP/1.0 403 Forbidden", "no"), kLocalApiDisabled, 0, false},
        {"500", reply("HTTP/1.0 500 Oops", "[]"), kUnavailable, 0, false},
        {"malformed status line", reply("HTTP/1.0", "[]"), kUnavailable, 0, false},
        {"status 2000", reply("HTTP/1.0 2000 OK", "[]"), kUnavailable, 0, false},
        {"no blank line", "HTTP/1.0 200 OK\r\n[]", kResponseInvalid, 0, false},
        {"too short", "HTT", kResponseInvalid, 0, false},
        {"head not UTF-8", reply("HTTP/1.0 200 \xC3\x28", "[]"), kResponseInvalid, 0, false},
        {"object without items", reply("HTTP/1.0 200 OK", "{\"item\":[]}"), kResponseInvalid, 0, false},
        {"a JSON string", reply("HTTP/1.0 200 OK", "\"[]\""), kResponseInvalid, 0, false},
        {"not JSON", reply("HTTP/1.0 200 OK", "[{]"), kResponseInvalid, 0, false},
        {"deep nesting", reply("HTTP/1.0 200 OK", std::string(100000, '[') + std::string(100000, ']')),
         kResponseInvalid, 0, false},
        {"brackets inside strings", reply("HTTP/1.0 200 OK", "[{\"title\":\"" + std::string(100, '[') + "\"}]"), "ok", 1,
         false},
    };
    for (const auto& c : cases) {
        const auto r = parse_zotero_response(c.response);
        ASSERT_EQ(error_of(r), c.error) << c.name;
        if (!r.ok()) continue;
        EXPECT_EQ(r.value()["items"].size(), c.count) << c.name;
        EXPECT_EQ(r.value()["more"].get<bool>(), c.more) << c.name;
    }
    const auto kept = parse_zotero_response(reply("HTTP/1.0 200 OK", "[{\"id\":\"x\",\"DOI\":\"10.1/a\"}]"));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.value()["items"][0].dump(), "{\"DOI\":\"10.1/a\",\"id\":\"x\"}");
}

// A one-connection listener on 127.0.0.1 with an ephemeral port; `serve` gets the accepted socket
// after the request head was read.
class FakeZotero {
  public:
    explicit FakeZotero(std::function<void(asio::ip::tcp::socket&)> serve)
        : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this, serve] {
            asio::error_code ec;
            asio::ip::tcp::socket socket(io_);
            acceptor_.accept(socket, ec);
            if (ec) return;
            asio::streambuf buf;
            asio::read_until(socket, buf, "\r\n\r\n", ec);
            request_.assign(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
            serve(socket);
            socket.close(ec);
        });
    }
    ~FakeZotero() {
        asio::error_code ec;
        acceptor_.close(ec);
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return port_; }
    const std::string& request() const { return request_; }

  private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::string request_;
    std::thread thread_;
};

Endpoint quick(std::uint16_t port) {
    return Endpoint{port, 1000ms, 1000ms, 400ms};
}

void send(asio::ip::tcp::socket& s, const std::string& bytes) {
    asio::error_code ec;
    asio::write(s, asio::buffer(bytes), ec);
}

TEST(ZoteroSocket, AGoodReplyInPiecesGivesTheItems) {
    const std::string response = reply("HTTP/1.0 200 OK", items(3, 0));
    Result<json> r = fail("");
    std::string seen;
    {
        FakeZotero server([&](asio::ip::tcp::socket& s) {
            send(s, response.substr(0, 10));
            std::this_thread::sleep_for(50ms);
            send(s, response.substr(10));
        });
        r = zotero_search_request("Smith & Čović", quick(server.port()));
        seen = server.request();
    }
    ASSERT_EQ(error_of(r), "ok");
    EXPECT_EQ(r.value()["items"].size(), 3u);
    EXPECT_EQ(seen, request_bytes("Smith & Čović"));
}

TEST(ZoteroSocket, FailuresOfTheExchange) {
    {
        // A reply slower than the read limit.
        FakeZotero server([](asio::ip::tcp::socket& s) {
            std::this_thread::sleep_for(700ms);
            send(s, reply("HTTP/1.0 200 OK", "[]"));
        });
        EXPECT_EQ(error_of(zotero_search_request("a", quick(server.port()))), kUnavailable);
    }
    {
        // A trickle that never ends within the one deadline.
        FakeZotero server([](asio::ip::tcp::socket& s) {
            for (int i = 0; i < 12; ++i) {
                send(s, "H");
                std::this_thread::sleep_for(60ms);
            }
        });
        EXPECT_EQ(error_of(zotero_search_request("a", quick(server.port()))), kUnavailable);
    }
    {
        // Closed without a word.
        FakeZotero server([](asio::ip::tcp::socket&) {});
        EXPECT_EQ(error_of(zotero_search_request("a", quick(server.port()))), kResponseInvalid);
    }
    {
        // One byte over the cap.
        FakeZotero server([](asio::ip::tcp::socket& s) {
            std::string big = "HTTP/1.0 200 OK\r\n\r\n[";
            big += std::string(kResponseMaxBytes + 1 - big.size(), ' ');
            send(s, big);
        });
        Endpoint e = quick(server.port());
        e.read_timeout = 3000ms;
        EXPECT_EQ(error_of(zotero_search_request("a", e)), kResponseInvalid);
    }
    {
        // A 403 from the listener.
        FakeZotero server([](asio::ip::tcp::socket& s) { send(s, reply("HTTP/1.0 403 Forbidden", "")); });
        EXPECT_EQ(error_of(zotero_search_request("a", quick(server.port()))), kLocalApiDisabled);
    }
    // No listener: the port of a closed acceptor.
    std::uint16_t port = 0;
    {
        asio::io_context io;
        asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        port = a.local_endpoint().port();
    }
    EXPECT_EQ(error_of(zotero_search_request("a", quick(port))), kUnavailable);
}

TEST(ZoteroCommand, ABlankQueryAnswersAtOnceWithoutAConnection) {
    const auto r = commands::search_local_zotero(" \t ");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().dump(), "{\"items\":[],\"more\":false}");
}

}  // namespace
}  // namespace talvo::zotero
