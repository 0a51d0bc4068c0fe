#include "support/sample_service_env.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "fixtures.h"

namespace brelloq::testing {
namespace {

std::unique_ptr<sample::SampleService> service;

// Registered before main runs, so every test program that links this file gets the
// service without a main of its own.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new SampleServiceEnvironment);

}  // namespace

void SampleServiceEnvironment::SetUp() {
    service = std::make_unique<sample::SampleService>();
    service->LoadFixtures(BRELLOQ_FIXTURES_DIR);
    service->Start();
    // The first answers of a fresh process, over both ports (libcurl and TLS loaded, the
    // service's threads started), can take over a second under a sanitizer on a loaded
    // machine: longer than the tests' stall limit. They are had here, with time to spare.
    CurlHttpClient::Options patient = ClientOptions();
    patient.lowSpeedTime = std::chrono::seconds(30);
    patient.connectTimeout = std::chrono::seconds(30);
    CurlHttpClient warmUp(patient);
    warmUp.Fetch("https://changba.com/u/48151623");
    warmUp.Fetch("http://changba.com/member/personcenter/loadplayurl.php?wid=900010001");
    service->ResetCounters();
}

void SampleServiceEnvironment::TearDown() {
    service.reset();
}

sample::SampleService& Service() {
    return *service;
}

CurlHttpClient::Options ClientOptions() {
    CurlHttpClient::Options options;
    options.connectTo = service->ConnectTo();
    options.caFiles = {service->CaFile()};
    // A silent peer is given up after a second; a slow one (the Trickle fault) is not.
    options.lowSpeedLimit = 1;
    options.lowSpeedTime = std::chrono::seconds(1);
    options.connectTimeout = std::chrono::milliseconds(2000);
    return options;
}

const sample::Singer& FixtureSinger(const std::string& id) {
    static const std::map<std::string, sample::Singer> singers = [] {
        std::map<std::string, sample::Singer> byId;
        for (auto& singer : sample::ReadSingerFiles(BRELLOQ_FIXTURES_DIR)) {
            byId[singer.id] = std::move(singer);
        }
        return byId;
    }();
    const auto found = singers.find(id);
    if (found == singers.end()) {
        throw std::invalid_argument("no fixture singer " + id);
    }
    return found->second;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace brelloq::testing
