#include "support/sample_service_env.h"

#include <memory>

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

}  // namespace brelloq::testing
