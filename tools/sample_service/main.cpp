// brelloq-sample-service: the sample of the 唱吧 service on loopback, for the offline demo
// and for trying requests by hand. Prints how to reach it and runs until SIGINT or SIGTERM.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>

#include <CLI/CLI.hpp>

#include "sample_service.h"

namespace {

// Reads mappings[0] and mappings[1], so ConnectTo must return at least two entries. The first is
// printed with the http URLs and the second with the https ones.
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

using brelloq::sample::Fault;

// Maps each KIND that --fault accepts to its Fault. The --fault check consults this map, so the
// later kFaults.at never meets an unknown name.
const std::map<std::string, Fault> kFaults = {
    {"none", Fault::None},
    {"hang", Fault::Hang},
    {"trickle", Fault::Trickle},
    {"drip", Fault::Drip},
    {"reset-mid-body", Fault::ResetMidBody},
    {"http-500", Fault::Http500},
    {"oversized", Fault::Oversized},
    {"garbage", Fault::Garbage},
    {"close", Fault::CloseImmediately},
    {"429", Fault::TooManyRequests},
    {"503", Fault::ServiceUnavailable},
    {"busy-when-overlapped", Fault::BusyWhenOverlapped},
    {"overlong", Fault::Overlong},
};

// "PATH-PREFIX REST": the prefix and the rest, or an empty prefix when there is no space.
std::pair<std::string, std::string> Split(const std::string& rule) {
    // Only the first space splits the rule, so the rest may hold spaces: "/x <p>a b</p>" gives
    // "/x" and "<p>a b</p>". A leading space, or no space at all, yields an empty prefix, which
    // every rule check rejects. A fault rule with two spaces leaves a kind that begins with a
    // space, which kFaults lacks.
    const std::size_t space = rule.find(' ');
    if (space == std::string::npos || space == 0) {
        return {};
    }
    return {rule.substr(0, space), rule.substr(space + 1)};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"A sample of the 唱吧 service on 127.0.0.1, for tests and the offline demo."};
    // The macro supplies the folder used when --fixtures is not given, and ExistingDirectory
    // rejects any path that is not a folder.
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
    int delay = 0;
    app.add_option("--delay", delay,
                   "Wait this many milliseconds before every answer, as a service far away")
        ->check(CLI::Range(0, 600000));
    app.add_flag("--no-ranges", noRanges,
                 "Ignore Range requests: audio comes whole, with 200 and no Accept-Ranges");
    std::vector<std::string> faults;
    std::vector<std::string> redirects;
    app.add_option("--fault", faults,
                   "'PATH-PREFIX KIND': bend every answer to a path that starts so; KIND is "
                   "hang, trickle, drip, reset-mid-body, http-500, oversized, garbage, close, "
                   "429, 503, busy-when-overlapped (429 to a request that arrives while "
                   "another is answered) or overlong (more bytes than announced) (repeatable; "
                   "the last matching rule wins)")
        ->check([](const std::string& rule) {
            const auto [prefix, kind] = Split(rule);
            // && binds tighter than ?:, so the rule passes only with both a prefix and a known
            // kind. CLI11 treats an empty string from a check as success and any other text as the
            // error message.
            return !prefix.empty() && kFaults.contains(kind) ? ""
                                                             : "not 'PATH-PREFIX KIND': " + rule;
        });
    app.add_option("--redirect", redirects,
                   "'PATH-PREFIX LOCATION': answer 302 with this Location (repeatable)")
        ->check([](const std::string& rule) {
            return !Split(rule).first.empty() ? "" : "not 'PATH-PREFIX LOCATION': " + rule;
        });
    std::vector<std::string> answers;
    app.add_option("--answer", answers,
                   "'PATH-PREFIX BODY': answer 200 with this body, as an HTML page in UTF-8 "
                   "(repeatable)")
        ->check([](const std::string& rule) {
            return !Split(rule).first.empty() ? "" : "not 'PATH-PREFIX BODY': " + rule;
        });
    // CLI11_PARSE returns from main with the parser's exit code on --help or a bad option, so
    // nothing below runs in that case.
    CLI11_PARSE(app, argc, argv);

    // Wait for the signals here rather than in a handler; threads started later inherit
    // the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // With both signals blocked, their default action of ending the process is held back, and
    // sigwait below receives them instead.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        // Building the service inside try means an exception from construction, loading, starting
        // or the certificate copy is printed and gives exit status 1.
        brelloq::sample::SampleService service({.https = true,
                                                .httpPort = httpPort,
                                                .httpsPort = httpsPort,
                                                .rangeSupport = !noRanges});
        service.LoadFixtures(fixtures);
        if (delay > 0) {
            // The prefix "/" covers every request path, so every answer gets the same delay.
            service.SetDelay("/", std::chrono::milliseconds(delay));
        }
        for (const auto& rule : redirects) {
            const auto [prefix, location] = Split(rule);
            service.SetRedirect(prefix, location);
        }
        for (const auto& rule : faults) {
            const auto [prefix, kind] = Split(rule);
            // at cannot throw here, because the --fault check already required a known kind.
            service.SetFault(prefix, kFaults.at(kind));
        }
        for (const auto& rule : answers) {
            // These bindings are not const, unlike the others, so body can be moved into the
            // answer lambda, which returns a copy of it on each call.
            auto [prefix, body] = Split(rule);
            service.SetAnswer(prefix,
                              [body = std::move(body)](const brelloq::sample::ScriptedRequest&) {
                                  return brelloq::sample::ScriptedAnswer{
                                      200, {{"Content-Type", "text/html; charset=utf-8"}}, body};
                              });
        }
        service.Start();
        // caFile starts as the service's own certificate path. When --ca-out is given, it becomes
        // the absolute path of the copy, so the printed commands name the copy.
        std::string caFile = service.CaFile();
        if (!caOut.empty()) {
            std::filesystem::copy_file(service.CaFile(), caOut,
                                       std::filesystem::copy_options::overwrite_existing);
            caFile = std::filesystem::absolute(caOut).string();
        }
        PrintUsage(service, caFile);
        int received = 0;
        // Blocks until SIGINT or SIGTERM arrives; leaving the try block then destroys service.
        sigwait(&signals, &received);
        std::cout << "Stopping.\n";
    } catch (const std::exception& error) {
        std::cerr << "brelloq-sample-service: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
