#include <algorithm>
#include <cstdint>
#include <random>
#include <sys/socket.h>

#include "connection_sockets.h"
#include "pages.h"
#include "responses.h"

namespace brelloq::sample {
namespace {

constexpr std::size_t kTricklePiece = 8;
constexpr std::size_t kTricklePieces = 16;
constexpr std::chrono::milliseconds kTricklePause{200};
constexpr std::size_t kOversizedLength = 16 * 1024 * 1024 + 1;
constexpr std::size_t kOversizedChunk = 64 * 1024;
constexpr std::size_t kGarbageLength = 4096;

int SocketOf(const Connection& connection) {
    return FindConnectionSocket(connection.localPort, connection.remoteAddress,
                                connection.remotePort);
}

// Sends nothing until the client gives up or the service stops, then closes.
void Hang(const Connection& connection, Waiter& waiter, httplib::Response& response) {
    const int socket = SocketOf(connection);
    waiter.WaitWhile([socket] { return socket < 0 || !PeerHasClosed(socket); });
    CloseConnection(connection, response);
}

// The body in at most kTricklePieces pieces of at least kTricklePiece bytes, with a pause
// after each: slow and steady, and over in a few seconds whatever the body's size.
void Trickle(Reply reply, Waiter& waiter, httplib::Response& response) {
    const std::size_t pieceSize =
        std::max(kTricklePiece, (reply.body.size() + kTricklePieces - 1) / kTricklePieces);
    const std::size_t length = reply.body.size();
    response.set_content_provider(
        length, reply.contentType,
        [body = std::move(reply.body), pieceSize, &waiter](std::size_t offset, std::size_t,
                                                           httplib::DataSink& sink) {
            const std::size_t piece = std::min(pieceSize, body.size() - offset);
            if (!sink.write(body.data() + offset, piece)) {
                return false;
            }
            return offset + piece == body.size() || waiter.Sleep(kTricklePause);
        });
}

// The body a byte a second, however long that takes: a peer that never quite stalls.
void Drip(Reply reply, Waiter& waiter, httplib::Response& response) {
    const std::size_t length = reply.body.size();
    response.set_content_provider(
        length, reply.contentType,
        [body = std::move(reply.body), &waiter](std::size_t offset, std::size_t,
                                                httplib::DataSink& sink) {
            return sink.write(body.data() + offset, 1) &&
                   (offset + 1 == body.size() || waiter.Sleep(std::chrono::seconds(1)));
        });
}

// The whole length announced, the first half sent, then the connection closed.
void ResetMidBody(Reply reply, httplib::Response& response) {
    const std::size_t length = reply.body.size();
    response.set_content_provider(
        length, reply.contentType,
        [body = std::move(reply.body)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const std::size_t half = body.size() / 2;
            return offset < half && sink.write(body.data() + offset, half - offset);
        });
}

// kOversizedLength bytes of the normal body repeated, a chunk at a time.
void Oversized(const Reply& reply, Waiter& waiter, httplib::Response& response) {
    const std::string unit = reply.body.empty() ? NotFoundPage() : reply.body;
    std::string block;
    while (block.size() < kOversizedChunk + unit.size()) {
        block += unit;
    }
    response.status = 200;
    response.set_content_provider(
        kOversizedLength, reply.contentType,
        [block = std::move(block), size = unit.size(), &waiter](
            std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t piece = std::min(kOversizedChunk, length);
            return !waiter.Stopping() && sink.write(block.data() + offset % size, piece);
        });
}

// Random bytes, the same for the same target, with NULs and invalid UTF-8 planted in.
std::string GarbageFor(const std::string& target) {
    std::uint64_t seed = 1469598103934665603ULL;
    for (char c : target) {
        seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    std::mt19937_64 random(seed);
    std::string bytes(kGarbageLength, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    static constexpr std::string_view kPlanted[] = {
        {"\0\0\0\0", 4},         // NULs
        "\xC3\x28",              // a lead byte without its continuation
        "\xED\xA0\x80",          // an encoded surrogate
        "\xFF\xFE\xFD",          // bytes UTF-8 never uses
        "\xF8\x88\x80\x80\x80",  // a five-byte form
        "\xE4\xBD",              // a truncated three-byte character
    };
    std::size_t at = 17;
    for (std::string_view planted : kPlanted) {
        bytes.replace(at, planted.size(), planted);
        at += kGarbageLength / std::size(kPlanted);
    }
    return bytes;
}

// The whole body with its length, then kOverlongExcess more once the client has sent its
// next request on the connection or closed it (or the socket cannot be found), so that the
// excess is what it reads where the next answer should begin.
void Overlong(Reply reply, const Connection& connection, Waiter& waiter,
              httplib::Response& response) {
    const std::size_t length = reply.body.size();
    response.set_content_provider(
        length, reply.contentType,
        [body = std::move(reply.body), connection, &waiter](std::size_t offset, std::size_t,
                                                            httplib::DataSink& sink) {
            if (!sink.write(body.data() + offset, body.size() - offset)) {
                return false;
            }
            const int socket = SocketOf(connection);
            waiter.WaitWhile([socket] { return socket >= 0 && !PeerHasSentOrClosed(socket); });
            sink.write(kOverlongExcess.data(), kOverlongExcess.size());
            return true;
        });
}

// A busy service's answer: come back after `retryAfter`.
void Busy(int status, std::string_view reason, std::string_view message,
          std::chrono::seconds retryAfter, httplib::Response& response) {
    response.status = status;
    response.set_header("Retry-After", std::to_string(retryAfter.count()));
    response.set_content(ShortPage(status, reason, message), "text/html; charset=utf-8");
}

}  // namespace

void CloseConnection(const Connection& connection, httplib::Response& response) {
    if (const int socket = SocketOf(connection); socket >= 0) {
        ::shutdown(socket, SHUT_RDWR);
        return;
    }
    response.status = 200;
    response.set_content_provider(
        1, "text/html; charset=utf-8",
        [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

void Respond(Fault fault, Reply reply, const std::string& target, std::chrono::seconds retryAfter,
             const Connection& connection, Waiter& waiter, httplib::Response& response) {
    const bool keepsStatus = fault == Fault::None || fault == Fault::Trickle ||
                             fault == Fault::ResetMidBody || fault == Fault::Drip ||
                             fault == Fault::Overlong;
    if (keepsStatus) {
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name, value);
        }
    }
    // Faults that shape a body leave an empty one as it is.
    if (fault == Fault::None || (keepsStatus && reply.body.empty())) {
        // What set_content does, without copying bodies of megabytes.
        response.body = std::move(reply.body);
        response.set_header("Content-Type", reply.contentType);
        return;
    }
    switch (fault) {
        case Fault::Hang:
            return Hang(connection, waiter, response);
        case Fault::Trickle:
            return Trickle(std::move(reply), waiter, response);
        case Fault::Drip:
            return Drip(std::move(reply), waiter, response);
        case Fault::ResetMidBody:
            return ResetMidBody(std::move(reply), response);
        case Fault::Overlong:
            return Overlong(std::move(reply), connection, waiter, response);
        case Fault::Http500:
            response.status = 500;
            return response.set_content(ServerErrorPage(), "text/html; charset=utf-8");
        case Fault::Oversized:
            return Oversized(reply, waiter, response);
        case Fault::Garbage:
            response.status = 200;
            return response.set_content(GarbageFor(target), reply.contentType);
        case Fault::CloseImmediately:
            return CloseConnection(connection, response);
        case Fault::TooManyRequests:
            return Busy(429, "Too Many Requests", "请求过于频繁，请稍后再试", retryAfter, response);
        case Fault::ServiceUnavailable:
            return Busy(503, "Service Unavailable", "服务暂时不可用，请稍后再试", retryAfter,
                        response);
        case Fault::None:
        case Fault::BusyWhenOverlapped:  // Answer makes it TooManyRequests or None
            break;
    }
}

}  // namespace brelloq::sample
