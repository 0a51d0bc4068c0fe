#pragma once

// The sample service's insides, shared by its two source files: the listeners, the rules
// that bend answers, and the state every answer reads.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include <httplib.h>

#include "certificate.h"
#include "connection_sockets.h"
#include "fixtures.h"
#include "pages.h"
#include "responses.h"
#include "sample_mp3.h"
#include "sample_service.h"

namespace brelloq::sample {

namespace detail {

inline constexpr const char* kHost = "127.0.0.1";
inline constexpr std::size_t kWorkersPerPort = 48;  // enough for dozens of slow clients at once
inline constexpr time_t kKeepAliveSeconds = 120;
inline constexpr int kListenBacklog = 128;  // the library's compiled-in backlog is 5

// Gives access to the listening socket, to widen its backlog.
template <typename Base>
class Listener : public Base {
  public:
    using Base::Base;
    void WidenBacklog() { ::listen(this->svr_sock_.load(), kListenBacklog); }
};

// SO_REUSEADDR only: the library's default SO_REUSEPORT would let a second service share
// a fixed port unnoticed.
inline void ReuseAddress(socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

struct Rule {
    std::string prefix;
    Fault fault = Fault::None;
    std::optional<std::string> location = std::nullopt;  // set: a redirect
    int status = 302;
    int remaining = -1;  // answers left to bend before the rule goes; -1: no end
    Script script = {};  // set: a scripted answer
};

inline constexpr std::chrono::seconds kRetryAfter{1};

struct Delay {
    std::string prefix;
    std::chrono::milliseconds duration;
};

}  // namespace detail

using namespace detail;

// The body of a scripted answer, framed as the answer asks and cut where it says; a cut
// answer ends by closing the connection (a provider that fails makes the library close it).
inline void SetScriptedBody(const ScriptedAnswer& answer, const std::string& contentType,
                            httplib::Response& response) {
    const std::size_t sent = std::min(answer.body.size(), answer.cutAt.value_or(SIZE_MAX));
    const bool whole = sent == answer.body.size() && !answer.cutAt;
    // A body without framing ends only where the connection closes.
    const bool endsHere = whole && !answer.endsWithConnection;
    auto provide = [body = answer.body, sent, endsHere](std::size_t offset,
                                                        httplib::DataSink& sink) {
        if (offset < sent && !sink.write(body.data() + offset, sent - offset)) {
            return false;
        }
        if (!endsHere) {
            return false;
        }
        sink.done();
        return true;
    };
    if (answer.chunked) {
        response.set_chunked_content_provider(contentType, provide);
    } else if (answer.endsWithConnection) {
        response.set_content_provider(contentType, provide);
    } else if (whole) {
        response.set_content(answer.body, contentType);
    } else {
        response.set_content_provider(
            answer.body.size(), contentType,
            [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                return provide(offset, sink);
            });
    }
}

struct SampleService::Impl : Waiter {
    explicit Impl(Options chosen)
        : options(std::move(chosen)), rangeSupport(options.rangeSupport) {}

    Options options;
    std::optional<SelfSignedCertificate> certificate;
    std::string caFile;

    std::unique_ptr<Listener<httplib::Server>> http;
    std::unique_ptr<Listener<httplib::SSLServer>> https;
    std::vector<std::thread> listeners;
    int httpPort = 0;
    int httpsPort = 0;
    bool started = false;

    // Guarded by wakeMutex; `wake` is notified when stopping starts and as listeners end.
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool stopping = false;
    int listenersRunning = 0;

    mutable std::mutex mutex;                            // guards everything below
    std::vector<std::shared_ptr<const Singer>> singers;  // in the order they were added
    std::shared_ptr<const Catalogue> catalogue = std::make_shared<Catalogue>();
    std::vector<Rule> rules;
    std::vector<Delay> delays;
    std::chrono::seconds retryAfter = kRetryAfter;
    bool rangeSupport = true;
    bool validators = true;
    std::shared_ptr<const std::map<std::string, int>> revisions =
        std::make_shared<std::map<std::string, int>>();
    std::map<std::string, int> answering;  // BusyWhenOverlapped answers under way, by rule
    std::vector<std::string> requests;
    std::vector<ScriptedRequest> requestLog;
    std::set<std::tuple<int, std::string, int>> connections;

    bool Sleep(std::chrono::milliseconds duration) override {
        std::unique_lock lock(wakeMutex);
        return !wake.wait_for(lock, duration, [&] { return stopping; });
    }

    bool WaitWhile(const std::function<bool()>& waiting) override {
        std::unique_lock lock(wakeMutex);
        while (!stopping && waiting()) {
            wake.wait_for(lock, std::chrono::milliseconds(50));
        }
        return !stopping;
    }

    bool Stopping() override {
        std::lock_guard lock(wakeMutex);
        return stopping;
    }

    // Answers in progress keep the catalogue they started with.
    void Reindex() {
        auto fresh = std::make_shared<Catalogue>();
        for (const auto& singer : singers) {
            fresh->byId[singer->id] = singer;
            fresh->byUserId[singer->userId] = singer;
            for (std::size_t i = 0; i < singer->works.size(); ++i) {
                const Work& work = singer->works[i];
                if (work.hasWorkId && !work.workId.empty()) {
                    fresh->byWorkId[work.workId] = {singer, i};
                }
            }
        }
        catalogue = std::move(fresh);
    }

    void Add(Singer singer) {
        if (singer.userId.empty()) {
            singer.userId = singer.id;
        }
        auto shared = std::make_shared<const Singer>(std::move(singer));
        const auto same = std::find_if(singers.begin(), singers.end(),
                                       [&](const auto& old) { return old->id == shared->id; });
        if (same != singers.end()) {
            *same = std::move(shared);
        } else {
            singers.push_back(std::move(shared));
        }
    }

    void Record(const httplib::Request& request) {
        std::lock_guard lock(mutex);
        requests.push_back(request.target);
        requestLog.push_back({request.target, request.get_header_value("Range"),
                              request.get_header_value("If-Range"),
                              httpsPort != 0 && request.local_port == httpsPort});
        connections.emplace(request.local_port, request.remote_addr, request.remote_port);
    }

    void Answer(const httplib::Request& request, httplib::Response& response) {
        // The library's own range handling would cut every kind of answer, also one whose
        // status the handler sets, and gets ranges past the end wrong; Route answers ranges
        // instead. The request is the library's own non-const object, so the cast is sound.
        const_cast<httplib::Request&>(request).ranges.clear();
        std::chrono::milliseconds delay{0};
        Rule rule;
        std::shared_ptr<const Catalogue> snapshot;
        std::shared_ptr<const std::map<std::string, int>> revisionsNow;
        RouteSettings settings{options.mediaBaseUrl};
        std::chrono::seconds wait{};
        // While set, this answer is one under way for its BusyWhenOverlapped rule.
        struct UnderWay {
            Impl* impl = nullptr;
            std::string prefix;
            ~UnderWay() {
                if (impl != nullptr) {
                    std::lock_guard lock(impl->mutex);
                    --impl->answering[prefix];
                }
            }
        } underWay;
        {
            std::lock_guard lock(mutex);
            const auto matches = [&](const auto& r) {
                return request.target.starts_with(r.prefix);
            };
            if (const auto d = std::find_if(delays.rbegin(), delays.rend(), matches);
                d != delays.rend()) {
                delay = d->duration;
            }
            if (const auto r = std::find_if(rules.rbegin(), rules.rend(), matches);
                r != rules.rend()) {
                rule = *r;
                if (r->remaining > 0 && --r->remaining == 0) {
                    rules.erase(std::next(r).base());
                }
            }
            if (rule.fault == Fault::BusyWhenOverlapped) {
                int& under = answering[rule.prefix];
                rule.fault = under > 0 ? Fault::TooManyRequests : Fault::None;
                if (under == 0) {
                    ++under;
                    underWay.impl = this;
                    underWay.prefix = rule.prefix;
                }
            }
            snapshot = catalogue;
            revisionsNow = revisions;
            settings.rangeSupport = rangeSupport;
            settings.validators = validators;
            settings.revisions = revisionsNow.get();
            wait = retryAfter;
        }
        const Connection connection{request.local_port, request.remote_addr, request.remote_port};
        if (delay.count() > 0 && !Sleep(delay)) {
            CloseConnection(connection, response);
            return;
        }
        if (rule.script) {
            const ScriptedAnswer answer =
                rule.script({request.target, request.get_header_value("Range"),
                             request.get_header_value("If-Range"),
                             httpsPort != 0 && request.local_port == httpsPort});
            response.status = answer.status;
            std::string contentType = "text/html; charset=utf-8";
            for (const auto& [name, value] : answer.headers) {
                if (name == "Content-Type") {
                    contentType = value;
                } else {
                    response.set_header(name, value);
                }
            }
            SetScriptedBody(answer, contentType, response);
            return;
        }
        if (rule.location) {
            response.status = rule.status;
            response.set_header("Location", *rule.location);
            response.set_content(RedirectPage(*rule.location), "text/html; charset=utf-8");
            return;
        }
        Respond(rule.fault, Route(*snapshot, request, settings), request.target, wait, connection,
                *this, response);
    }

    void Configure(httplib::Server& server) {
        server.new_task_queue = [] { return new httplib::ThreadPool(kWorkersPerPort); };
        server.set_keep_alive_max_count(100000);
        server.set_keep_alive_timeout(kKeepAliveSeconds);
        server.set_tcp_nodelay(true);
        server.set_socket_options(ReuseAddress);
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            Record(request);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Get(R"([\s\S]*)",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       Answer(request, response);
                   });
    }

    template <typename Server>
    int Bind(Server& server, int port) {
        Configure(server);
        const int bound = port == 0 ? server.bind_to_any_port(kHost)
                                    : (server.bind_to_port(kHost, port) ? port : -1);
        if (bound <= 0) {
            throw std::runtime_error("sample service: cannot listen on " + std::string(kHost) +
                                     ":" + std::to_string(port));
        }
        server.WidenBacklog();
        return bound;
    }

    template <typename Server>
    void Listen(Server& server) {
        {
            std::lock_guard lock(wakeMutex);
            ++listenersRunning;
        }
        auto ended = std::make_shared<std::atomic<bool>>(false);
        listeners.emplace_back([this, &server, ended] {
            server.listen_after_bind();
            ended->store(true);
            std::lock_guard lock(wakeMutex);
            --listenersRunning;
            wake.notify_all();
        });
        // The library offers no notice of its accept loop starting; stop() before it has
        // started would be lost, so wait for it here.
        while (!server.is_running() && !ended->load()) {
            std::this_thread::yield();
        }
        if (!server.is_running()) {
            throw std::runtime_error("sample service: the accept loop did not start");
        }
    }
};

}  // namespace brelloq::sample
