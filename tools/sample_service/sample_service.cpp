/*
 * Carries the sample service through its life: with HTTPS on, the constructor writes a self-signed
 * certificate's PEM to a temporary file; Start binds the plain port, then the TLS one, before
 * calling Listen on either. Stop wakes waiting answers, stops the listeners, keeps shutting
 * connections until none is running, and joins the threads. All state lives in Impl, and the
 * singer methods add under its mutex, then reindex once per call.
 */
#include "sample_service.h"

#include <algorithm>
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
#include "service_impl.h"

namespace brelloq::sample {

SampleService::SampleService() : SampleService(Options{}) {}

SampleService::SampleService(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    if (!impl_->options.https) {
        return;
    }
    impl_->certificate = MakeSelfSignedCertificate("changba.com");
    const auto pattern = std::filesystem::temp_directory_path() / "brelloq-sample-ca-XXXXXX.pem";
    std::string path = pattern.string();
    // mkstemps replaces the six X's in place, keeps the 4-character ".pem" suffix and creates the
    // file exclusively; path.data() is writable since C++17.
    const int fd = mkstemps(path.data(), 4);
    if (fd < 0) {
        throw std::runtime_error("sample service: cannot create " + pattern.string());
    }
    const std::string& pem = impl_->certificate->pem;
    // A write that stores fewer bytes than the PEM holds counts as failure; nothing retries it.
    const bool written = write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
    close(fd);
    impl_->caFile = path;
    if (!written) {
        throw std::runtime_error("sample service: cannot write " + path);
    }
}

// Stop returns at once when the service was never started or is already stopped; the error_code
// overload keeps the removal from throwing out of the destructor.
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
    // Whatever port the bind gives (a free one when the option is 0) is what HttpPort reports and
    // what the media address gets.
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
        // Setting stopping under wakeMutex before notify_all means a waiter that checks it under
        // that mutex cannot miss the wake-up.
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
    // Each round shuts connections down with the mutex released, then waits at most 20 ms for the
    // running count to reach zero, so connections still open after one round are shut on the next.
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

// With HttpPort 40123, the port-80 mapping ends in kHost followed by ":40123"; the port-443
// mapping exists only when HTTPS is on.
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

// Files are read before the lock is taken, so requests are not held up while parsing, and a read
// that throws leaves the singers as they were.
void SampleService::LoadFixtures(const std::filesystem::path& dir) {
    std::vector<Singer> read = ReadSingerFiles(dir);
    std::lock_guard lock(impl_->mutex);
    for (Singer& singer : read) {
        impl_->Add(std::move(singer));
    }
    impl_->Reindex();
}

}  // namespace brelloq::sample
