#include "sample_service.h"

#include <algorithm>
#include <map>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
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

namespace brelloq::sample {
namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr std::size_t kWorkersPerPort = 48;  // enough for dozens of slow clients at once
constexpr time_t kKeepAliveSeconds = 120;
constexpr int kListenBacklog = 128;  // the library's compiled-in backlog is 5

// Gives access to the listening socket, to widen its backlog.
template <typename Base>
class Listener : public Base {
  public:
    using Base::Base;
    void WidenBacklog() { ::listen(this->svr_sock_.load(), kListenBacklog); }
};

// SO_REUSEADDR only: the library's default SO_REUSEPORT would let a second service share
// a fixed port unnoticed.
void ReuseAddress(socket_t socket) {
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

constexpr std::chrono::seconds kRetryAfter{1};

struct Delay {
    std::string prefix;
    std::chrono::milliseconds duration;
};

}  // namespace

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
                              request.get_header_value("If-Range")});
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
            const ScriptedAnswer answer = rule.script(
                {request.target, request.get_header_value("Range"),
                 request.get_header_value("If-Range")});
            response.status = answer.status;
            std::string contentType = "text/html; charset=utf-8";
            for (const auto& [name, value] : answer.headers) {
                if (name == "Content-Type") {
                    contentType = value;
                } else {
                    response.set_header(name, value);
                }
            }
            response.set_content(answer.body, contentType);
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

SampleService::SampleService() : SampleService(Options{}) {}

SampleService::SampleService(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    if (!impl_->options.https) {
        return;
    }
    impl_->certificate = MakeSelfSignedCertificate("changba.com");
    const auto pattern = std::filesystem::temp_directory_path() / "brelloq-sample-ca-XXXXXX.pem";
    std::string path = pattern.string();
    const int fd = mkstemps(path.data(), 4);
    if (fd < 0) {
        throw std::runtime_error("sample service: cannot create " + pattern.string());
    }
    const std::string& pem = impl_->certificate->pem;
    const bool written = write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
    close(fd);
    impl_->caFile = path;
    if (!written) {
        throw std::runtime_error("sample service: cannot write " + path);
    }
}

SampleService::~SampleService() {
    Stop();
    if (!impl_->caFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(impl_->caFile, ignored);
    }
}

void SampleService::Start() {
    Impl& impl = *impl_;
    if (impl.started) {
        throw std::logic_error("sample service: Start is called once");
    }
    impl.started = true;
    impl.http = std::make_unique<Listener<httplib::Server>>();
    impl.httpPort = impl.Bind(*impl.http, impl.options.httpPort);
    std::string& media = impl.options.mediaBaseUrl;
    if (const auto at = media.find(kHttpPortPlaceholder); at != std::string::npos) {
        media.replace(at, kHttpPortPlaceholder.size(), std::to_string(impl.httpPort));
    }
    if (impl.certificate) {
        impl.https = std::make_unique<Listener<httplib::SSLServer>>(
            impl.certificate->certificate.get(), impl.certificate->key.get());
        if (!impl.https->is_valid()) {
            throw std::runtime_error("sample service: the TLS context cannot be set up");
        }
        impl.httpsPort = impl.Bind(*impl.https, impl.options.httpsPort);
    }
    impl.Listen(*impl.http);
    if (impl.https) {
        impl.Listen(*impl.https);
    }
}

void SampleService::Stop() {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.wakeMutex);
        if (impl.stopping || !impl.started) {
            return;
        }
        impl.stopping = true;
    }
    impl.wake.notify_all();
    impl.http->stop();
    if (impl.https) {
        impl.https->stop();
    }
    // Idle keep-alive connections hold their workers until the client closes; close them
    // from this side until every worker has finished.
    const int ports[] = {impl.httpPort, impl.httpsPort};
    std::unique_lock lock(impl.wakeMutex);
    while (impl.listenersRunning > 0) {
        lock.unlock();
        ShutDownConnections(ports);
        lock.lock();
        impl.wake.wait_for(lock, std::chrono::milliseconds(20),
                           [&] { return impl.listenersRunning == 0; });
    }
    lock.unlock();
    for (std::thread& listener : impl.listeners) {
        listener.join();
    }
}

int SampleService::HttpPort() const {
    return impl_->httpPort;
}
int SampleService::HttpsPort() const {
    return impl_->httpsPort;
}
const std::string& SampleService::CaFile() const {
    return impl_->caFile;
}

std::vector<std::string> SampleService::ConnectTo() const {
    std::vector<std::string> mappings{"changba.com:80:" + std::string(kHost) + ":" +
                                      std::to_string(impl_->httpPort)};
    if (impl_->options.https) {
        mappings.push_back("changba.com:443:" + std::string(kHost) + ":" +
                           std::to_string(impl_->httpsPort));
    }
    return mappings;
}

void SampleService::AddSinger(Singer singer) {
    std::lock_guard lock(impl_->mutex);
    impl_->Add(std::move(singer));
    impl_->Reindex();
}

void SampleService::LoadFixtures(const std::filesystem::path& dir) {
    std::vector<Singer> read = ReadSingerFiles(dir);
    std::lock_guard lock(impl_->mutex);
    for (Singer& singer : read) {
        impl_->Add(std::move(singer));
    }
    impl_->Reindex();
}

void SampleService::SetFault(std::string pathPrefix, Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back({.prefix = std::move(pathPrefix), .fault = fault});
}

void SampleService::SetFault(std::string pathPrefix, Fault fault, int times) {
    if (times <= 0) {
        return;
    }
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back({.prefix = std::move(pathPrefix), .fault = fault, .remaining = times});
}

void SampleService::SetRedirect(std::string pathPrefix, std::string location, int status) {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back(
        {.prefix = std::move(pathPrefix), .location = std::move(location), .status = status});
}

void SampleService::SetAnswer(std::string pathPrefix, Script script) {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back({.prefix = std::move(pathPrefix), .script = std::move(script)});
}

void SampleService::SetMediaRevision(const std::string& workId, int revision) {
    std::lock_guard lock(impl_->mutex);
    auto fresh = std::make_shared<std::map<std::string, int>>(*impl_->revisions);
    (*fresh)[workId] = revision;
    impl_->revisions = std::move(fresh);
}

void SampleService::SetValidators(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->validators = on;
}

void SampleService::SetDelay(std::string pathPrefix, std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->delays.push_back({std::move(pathPrefix), delay});
}

void SampleService::SetRetryAfter(int seconds) {
    std::lock_guard lock(impl_->mutex);
    impl_->retryAfter = std::chrono::seconds(seconds);
}

void SampleService::SetRangeSupport(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->rangeSupport = on;
}

void SampleService::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.clear();
    impl_->delays.clear();
    impl_->retryAfter = kRetryAfter;
    impl_->rangeSupport = impl_->options.rangeSupport;
    impl_->validators = true;
    impl_->revisions = std::make_shared<std::map<std::string, int>>();
}

std::size_t SampleService::MediaSize(const std::string& workId) const {
    std::shared_ptr<const Catalogue> snapshot;
    {
        std::lock_guard lock(impl_->mutex);
        snapshot = impl_->catalogue;
    }
    if (const auto found = snapshot->byWorkId.find(workId); found != snapshot->byWorkId.end()) {
        return MediaSizeOf(found->second.singer->works[found->second.index]);
    }
    return workId == "sample" ? SampleMp3().size() : 0;
}

std::string SampleService::Media(const std::string& workId) const {
    int revision = 0;
    {
        std::lock_guard lock(impl_->mutex);
        if (const auto r = impl_->revisions->find(workId); r != impl_->revisions->end()) {
            revision = r->second;
        }
    }
    return MediaBody(MediaKey(workId, revision), MediaSize(workId));
}

int SampleService::RequestCount(std::string_view pathPrefix) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(
        std::count_if(impl_->requests.begin(), impl_->requests.end(),
                      [&](const std::string& target) { return target.starts_with(pathPrefix); }));
}

std::vector<std::string> SampleService::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<ScriptedRequest> SampleService::RequestLog() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requestLog;
}

int SampleService::ConnectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->connections.size());
}

void SampleService::ResetCounters() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
    impl_->requestLog.clear();
    impl_->connections.clear();
}

}  // namespace brelloq::sample
