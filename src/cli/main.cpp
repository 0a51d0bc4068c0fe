// brelloq-cli: the program's core on the command line.
//
//   brelloq-cli list ADDRESS [--json]   the singer's recordings, as TSV or JSON (UTF-8)
//   brelloq-cli resolve WORK-ID         the recording's audio address

#include <iostream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "app/core.h"
#include "app/status_texts.h"
#include "cli/console_window.h"
#include "service/play_address.h"
#include "text/charset.h"

namespace {

using namespace brelloq;

// Exit codes of `list`.
constexpr int kListed = 0;
constexpr int kAddressWrong = 2;
constexpr int kNoSuchUser = 3;

// The command line shows status texts but does not wait them out.
class NoWaitClock final : public Clock {
  public:
    void Wait(std::chrono::milliseconds) override {}
};

// A field for a TSV line: tabs and line breaks inside it become spaces.
std::string TsvField(const Text& gb18030) {
    std::string field = Utf8(gb18030);
    for (char& c : field) {
        if (c == '\t' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return field;
}

int List(const std::string& address, bool json, CurlHttpClient::Options http) {
    cli::ConsoleWindow window(Gb(address), std::cerr);
    NoWaitClock clock;
    {
        Core core(window, std::move(http), &clock);
        OnFetchClicked(core.Pipeline());
        core.Pipeline().gate.WaitUntilIdle();
    }

    for (const Text& status : window.StatusTexts()) {
        if (status == texts::AddressWrong()) {
            return kAddressWrong;
        }
        if (status == texts::NoSuchUser()) {
            return kNoSuchUser;
        }
    }
    const auto rows = window.Rows();
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& row : rows) {
            list.push_back(
                {{"name", Utf8(row[0])}, {"workid", Utf8(row[1])}, {"format", Utf8(row[2])}});
        }
        std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else {
        for (const auto& row : rows) {
            std::cout << TsvField(row[0]) << '\t' << TsvField(row[1]) << '\t' << TsvField(row[2])
                      << '\n';
        }
    }
    return kListed;
}

int Resolve(const std::string& workId, CurlHttpClient::Options options) {
    CurlHttpClient http(std::move(options));
    const Text address = ResolvePlayAddress(http, Gb(workId));
    if (address.empty()) {
        std::cerr << "brelloq-cli: no audio address found for work " << workId << '\n';
        return 1;
    }
    std::cout << Utf8(address) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Lists a singer's recordings on the service, or finds a recording's audio address."};
    app.require_subcommand(1);

    CurlHttpClient::Options http;
    std::vector<std::string> caFiles;
    auto addNetworkOptions = [&](CLI::App* command) {
        command->add_option(
            "--connect-to", http.connectTo,
            "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT; send requests for HOST:PORT "
            "there instead (repeatable)");
        command->add_option("--cacert", caFiles, "trust the certificates in this PEM file")
            ->check(CLI::ExistingFile);
    };

    std::string address;
    bool json = false;
    CLI::App* list =
        app.add_subcommand("list", "print a singer's recordings: name, work id, format");
    list->add_option("ADDRESS", address, "the singer's homepage, http://changba.com/u/<id>")
        ->required();
    list->add_flag("--json", json, "print JSON instead of tab-separated lines");
    addNetworkOptions(list);

    std::string workId;
    CLI::App* resolve = app.add_subcommand("resolve", "print a recording's audio (.mp3) address");
    resolve->add_option("WORK-ID", workId, "the recording's work id")->required();
    addNetworkOptions(resolve);

    CLI11_PARSE(app, argc, argv);
    http.caFiles.assign(caFiles.begin(), caFiles.end());

    if (*list) {
        return List(address, json, std::move(http));
    }
    return Resolve(workId, std::move(http));
}
