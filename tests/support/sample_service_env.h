#pragma once

// One sample service per test program, started before the first test and stopped after
// the last. Tests reach it through the client options it gives.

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
