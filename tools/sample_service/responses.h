#pragma once

// How the sample service answers one request: what an address leads to (Route), and how
// a fault bends that answer on its way out (Respond).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>

#include "sample_service.h"

namespace brelloq::sample {

// The singers, looked up the three ways requests name them.
struct Catalogue {
    struct Place {
        std::shared_ptr<const Singer> singer;
        std::size_t index = 0;  // in singer->works
    };
    std::map<std::string, std::shared_ptr<const Singer>> byId;
    std::map<std::string, std::shared_ptr<const Singer>> byUserId;
    std::map<std::string, Place> byWorkId;
};

struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    httplib::Headers headers = {};  // besides Content-Type and Content-Length
};

struct RouteSettings {
    std::string_view mediaBaseUrl;                          // of play pages' audio addresses
    bool rangeSupport = true;                               // see SampleService::SetRangeSupport
    bool validators = true;                                 // see SampleService::SetValidators
    const std::map<std::string, int>* revisions = nullptr;  // work id -> media revision
};

// The key MediaBody builds a work's audio from at a revision: the work id, or
// "<workId>~<revision>" for a revision above 0.
std::string MediaKey(const std::string& workId, int revision);

// The normal answer to a GET of `request.path` (percent-decoded) with its params and, for
// audio, its Range header.
Reply Route(const Catalogue& catalogue, const httplib::Request& request,
            const RouteSettings& settings);

// Waits that end early when the service stops. The waiter outlives every answer.
class Waiter {
  public:
    virtual ~Waiter() = default;
    // Sleeps; false when the service began stopping meanwhile.
    virtual bool Sleep(std::chrono::milliseconds duration) = 0;
    // Waits while `waiting()` holds, asking it every 50 ms; false when the service stops.
    virtual bool WaitWhile(const std::function<bool()>& waiting) = 0;
    virtual bool Stopping() = 0;
};

// The accepted connection a request came on.
struct Connection {
    int localPort = -1;
    std::string remoteAddress;
    int remotePort = -1;
};

// Ends the connection without an answer: shuts its socket down, so that what the library
// then writes fails. When the socket cannot be found, sends headers announcing a body
// and closes instead.
void CloseConnection(const Connection& connection, httplib::Response& response);

// Puts `reply`, bent by `fault`, into `response`. `target` ("path?query") seeds Garbage;
// the busy faults ask the client to wait `retryAfter`. Faults that keep the reply's status
// (None, Trickle, ResetMidBody) keep its headers too.
void Respond(Fault fault, Reply reply, const std::string& target, std::chrono::seconds retryAfter,
             const Connection& connection, Waiter& waiter, httplib::Response& response);

}  // namespace brelloq::sample
