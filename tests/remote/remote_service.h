#pragma once

// The sample service a test program reaches in another process: brelloq-sample-service,
// running natively on loopback, started by tests/remote/with-sample-service with the rules
// listed there (the tests here rely on them). Its ports and certificate come through the
// environment:
//
//   BRELLOQ_SAMPLE_HTTP_PORT, BRELLOQ_SAMPLE_HTTPS_PORT   its ports on 127.0.0.1
//   BRELLOQ_SAMPLE_CA           its certificate (PEM), a path this program can open
//   BRELLOQ_SAMPLE_CA_WINDOWS   the same as a Windows program under Wine opens it (Z:\...)
//
// So the same tests run on Linux and, under Wine, on Windows. A test program without them
// fails at its first test.

#include <string>
#include <vector>

#include "service/http_client.h"

namespace brelloq::remote {

struct SampleService {
    int httpPort = 0;
    int httpsPort = 0;
    std::string caFile;  // for this platform
};

// The service the environment names; a test fails (ADD_FAILURE) when it names none.
const SampleService& Service();

// "changba.com:80:127.0.0.1:<http>" and "changba.com:443:127.0.0.1:<https>".
std::vector<std::string> ConnectTo();

// Options that send changba.com to the service and trust its certificate; a peer that
// sends nothing is given up after a second.
CurlHttpClient::Options ClientOptions();

// Whether this Windows program runs under Wine (never on Linux).
bool UnderWine();

}  // namespace brelloq::remote
