/*
 * Reads the sample service's ports and certificate path from the environment once, and builds
 * client options that send changba.com on ports 80 and 443 to those loopback ports and trust that
 * certificate. Service keeps the first reading in a function-local static, yet checks it on every
 * call, so each test that reaches the service while a value is missing records a failure. The
 * Windows build reads a separate variable for the certificate path because the path must be one
 * that build can open.
 */
#include "remote/remote_service.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "download/part_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace brelloq::remote {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

SampleService FromEnvironment() {
    SampleService service;
    // atoi yields 0 for an unset or non-numeric value, which Service reports as a missing service.
    service.httpPort = std::atoi(Environment("BRELLOQ_SAMPLE_HTTP_PORT").c_str());
    service.httpsPort = std::atoi(Environment("BRELLOQ_SAMPLE_HTTPS_PORT").c_str());
#ifdef _WIN32
    service.caFile = Environment("BRELLOQ_SAMPLE_CA_WINDOWS");
#else
    service.caFile = Environment("BRELLOQ_SAMPLE_CA");
#endif
    return service;
}

}  // namespace

const SampleService& Service() {
    static const SampleService service = FromEnvironment();
    if (service.httpPort <= 0 || service.httpsPort <= 0 || service.caFile.empty()) {
        ADD_FAILURE()
            << "no sample service: run this test through tests/remote/with-sample-service, "
               "which sets BRELLOQ_SAMPLE_HTTP_PORT, BRELLOQ_SAMPLE_HTTPS_PORT and "
               "BRELLOQ_SAMPLE_CA";
    }
    return service;
}

std::vector<std::string> ConnectTo() {
    return {"changba.com:80:127.0.0.1:" + std::to_string(Service().httpPort),
            "changba.com:443:127.0.0.1:" + std::to_string(Service().httpsPort)};
}

CurlHttpClient::Options ClientOptions() {
    CurlHttpClient::Options options;
    options.connectTo = ConnectTo();
    options.caFiles = {download::PathFromUtf8(Service().caFile)};
    // At least 1 byte a second over 1 second, so a silent peer is dropped after about a second;
    // the connect limit is separate, at 2 s.
    options.lowSpeedLimit = 1;
    options.lowSpeedTime = std::chrono::seconds(1);
    options.connectTimeout = std::chrono::milliseconds(2000);
    return options;
}

bool UnderWine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // The check treats an ntdll export named wine_get_version as the sign of Wine.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace brelloq::remote
