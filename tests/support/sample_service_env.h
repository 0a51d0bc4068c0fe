#pragma once

// One sample service per test program, started before the first test and stopped after
// the last. Tests reach it through the client options it gives.

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sample_service.h"
#include "service/http_client.h"

namespace brelloq::testing {

class SampleServiceEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override;
};

// The running service (between the environment's SetUp and TearDown).
sample::SampleService& Service();

// Client options that send changba.com to the service and trust its certificate; the
// stall time-out is short so that tests of a hanging peer end quickly.
CurlHttpClient::Options ClientOptions();

// The singer of the repository's fixtures with homepage id `id`, as its file describes it
// (generated works included); what a test expects the service to list.
const sample::Singer& FixtureSinger(const std::string& id);

// Waits until `condition` holds, asking it every few milliseconds; false when `limit`
// passes first. A test asserts the result, so that it fails with a message instead of
// hanging.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

// For fixtures: clears faults and counters before each test.
class SampleServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Service().ClearFaults();
        Service().ResetCounters();
    }
    void TearDown() override { Service().ClearFaults(); }
};

}  // namespace brelloq::testing
