// brelloq-demo: the program's window against the sample service, so that everything
// works offline. The sample service runs in this process on loopback; the window's HTTP
// client is pointed at it with connect-to mappings and trusts its certificate, and its
// play pages name audio the player can reach directly.

#include <cstdio>
#include <exception>

#include "qt/program.h"
#include "sample_service.h"

int main(int argc, char** argv) {
    brelloq::sample::SampleService::Options serviceOptions;
    serviceOptions.mediaBaseUrl =
        "http://127.0.0.1:" + std::string(brelloq::sample::kHttpPortPlaceholder) + "/media/";
    brelloq::sample::SampleService service(serviceOptions);
    try {
        service.LoadFixtures(BRELLOQ_FIXTURES_DIR);
        service.Start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "brelloq-demo: %s\n", error.what());
        return 1;
    }

    brelloq::ProgramOptions options = brelloq::DefaultProgramOptions();
    options.http.connectTo = service.ConnectTo();
    options.http.caFiles = {service.CaFile()};
    return brelloq::RunProgram(argc, argv, std::move(options));
}
