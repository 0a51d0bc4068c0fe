// brelloq-sample-service: the sample of the 唱吧 service on loopback, for the offline demo
// and for trying requests by hand. Prints how to reach it and runs until SIGINT or SIGTERM.

#include <csignal>
#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "sample_service.h"

namespace {

void PrintUsage(const brelloq::sample::SampleService& service, const std::string& caFile) {
    const auto mappings = service.ConnectTo();
    std::cout << "Brelloq sample service\n"
              << "  http   127.0.0.1:" << service.HttpPort() << "\n"
              << "  https  127.0.0.1:" << service.HttpsPort() << "\n"
              << "  CA     " << caFile << "\n\n"
              << "--connect-to " << mappings[0] << "\n"
              << "--connect-to " << mappings[1] << "\n"
              << "--cacert " << caFile << "\n\n"
              << "Try:\n"
              << "  curl --connect-to " << mappings[0] << " http://changba.com/u/48151623\n"
              << "  curl --connect-to " << mappings[1] << " --cacert " << caFile
              << " https://changba.com/u/48151623\n"
              << "  curl --connect-to " << mappings[0]
              << " 'http://changba.com/member/personcenter/loadmore.php?pageNum=0&type=0&userid="
                 "48151623'\n"
              << "  curl --connect-to " << mappings[0] << " -r 0-99 -o part.mp3"
              << " http://changba.com/media/900010001.mp3\n"
              << "\nStop with Ctrl-C.\n"
              << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"A sample of the 唱吧 service on 127.0.0.1, for tests and the offline demo."};
    std::filesystem::path fixtures = BRELLOQ_FIXTURES_DIR;
    int httpPort = 0;
    int httpsPort = 0;
    std::filesystem::path caOut;
    bool noRanges = false;
    app.add_option("--fixtures", fixtures, "Folder of *.json singers")
        ->check(CLI::ExistingDirectory)
        ->capture_default_str();
    app.add_option("--http-port", httpPort, "Plain HTTP port, 0 for any free one")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    app.add_option("--https-port", httpsPort, "HTTPS port, 0 for any free one")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    app.add_option("--ca-out", caOut, "Also copy the certificate (PEM) to this file");
    app.add_flag("--no-ranges", noRanges,
                 "Ignore Range requests: audio comes whole, with 200 and no Accept-Ranges");
    CLI11_PARSE(app, argc, argv);

    // Wait for the signals here rather than in a handler; threads started later inherit
    // the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        brelloq::sample::SampleService service({.https = true,
                                                .httpPort = httpPort,
                                                .httpsPort = httpsPort,
                                                .rangeSupport = !noRanges});
        service.LoadFixtures(fixtures);
        service.Start();
        std::string caFile = service.CaFile();
        if (!caOut.empty()) {
            std::filesystem::copy_file(service.CaFile(), caOut,
                                       std::filesystem::copy_options::overwrite_existing);
            caFile = std::filesystem::absolute(caOut).string();
        }
        PrintUsage(service, caFile);
        int received = 0;
        sigwait(&signals, &received);
        std::cout << "Stopping.\n";
    } catch (const std::exception& error) {
        std::cerr << "brelloq-sample-service: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
