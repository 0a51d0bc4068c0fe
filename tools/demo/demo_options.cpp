/*
 * Builds the demo's options: audio addresses under the service's own name, and an HTTP client that
 * connects to the in-process sample service and trusts its certificate file. The player gets
 * addresses rewritten to the service's plain port on loopback.
 */
#include "demo_options.h"

#include <string_view>

namespace brelloq {

Text DemoPlayerAddress(const Text& address, int httpPort) {
    constexpr std::string_view kService = "http://changba.com/";
    if (!std::string_view(address).starts_with(kService)) {
        return address;
    }
    return "http://127.0.0.1:" + std::to_string(httpPort) + "/" + address.substr(kService.size());
}

sample::SampleService::Options DemoServiceOptions() {
    sample::SampleService::Options options;
    options.mediaBaseUrl = "http://changba.com/media/";
    return options;
}

ProgramOptions DemoOptions(const sample::SampleService& service) {
    ProgramOptions options = DefaultProgramOptions();
    options.http.connectTo = service.ConnectTo();
    options.http.caFiles = {service.CaFile()};
    // The port is read once, here, so the service must already be started when the options are
    // built.
    options.playerAddress = [port = service.HttpPort()](const Text& address) {
        return DemoPlayerAddress(address, port);
    };
    return options;
}

}  // namespace brelloq
