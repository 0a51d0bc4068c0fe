/*
 * Registers a gtest global environment that calls curl_global_init before the first test and
 * curl_global_cleanup after the last.
 */
#include "test/support.h"

namespace brelloq::sample::test {
namespace {

struct CurlEnvironment : testing::Environment {
    void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void TearDown() override { curl_global_cleanup(); }
};
[[maybe_unused]] testing::Environment* const kCurl =
    testing::AddGlobalTestEnvironment(new CurlEnvironment);

}  // namespace
}  // namespace brelloq::sample::test
