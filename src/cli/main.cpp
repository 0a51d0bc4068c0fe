// brelloq-cli: the program's core on the command line.
//
//   brelloq-cli list ADDRESS [--json | --csv] [--items LIST] [--match TEXT]
//                                               the singer's recordings (UTF-8)
//   brelloq-cli resolve WORK-ID                 the recording's audio address
//   brelloq-cli download ADDRESS [--dir DIR] [--jobs N] [--items LIST] [--match TEXT]
//                            [--name TEMPLATE] [--no-tags]
//                                               saves the singer's audio recordings, tagged
//
// --items and --match choose rows of the list (cli/row_choice.h). A command line that is
// wrong is said in one line on standard error, exit code 64, before anything is asked of
// the service.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>

#include "cli/console_io.h"
#include "cli/download_stop.h"
#include "cli/exit_codes.h"
#include "cli/list_output.h"
#include "cli/printable.h"
#include "cli/progress.h"
#include "cli/row_choice.h"
#include "cli/stop_signals.h"
#include "download/downloader.h"
#include "download/name_template.h"
#include "download/part_file.h"
#include "listing/listing.h"
#include "service/play_address.h"
#include "text/charset.h"

namespace {

using namespace brelloq;
using namespace brelloq::cli::exit_code;

// Every message to standard error goes through PrintableOnOneLine. An address, or a reason that
// comes from the service, therefore stays on one line, with tabs and other control characters
// shown as \xNN.
void Complain(const std::string& message) {
    std::cerr << "brelloq-cli: " << cli::PrintableOnOneLine(message) << '\n';
}

// Lists the singer at `address`. Nothing, after saying why on standard error, when there is
// no list to write: the exit code is then in `exitCode`.
std::optional<FetchOutcome> FetchList(const std::string& address,
                                      const CurlHttpClient::Options& options, int& exitCode) {
    // This client lives only for the listing. Download makes a second one from the same options
    // for the files.
    CurlHttpClient http(options);
    FetchOutcome outcome = ListSinger(http, Gb(address));
    switch (outcome.end) {
        case FetchEnd::AddressRefused:
            Complain("not a singer's homepage address: \"" + address +
                     "\" (one looks like http://changba.com/u/12345678)");
            exitCode = kAddressWrong;
            return std::nullopt;
        case FetchEnd::NoSuchSinger:
            Complain("no such singer: the service shows no singer at " + address);
            exitCode = kNoSuchUser;
            return std::nullopt;
        case FetchEnd::Unreachable:
            Complain("could not reach the service: " + outcome.unreachable);
            exitCode = kUnreachable;
            return std::nullopt;
        // An incomplete list is still returned, with kIncomplete in exitCode, so that the caller
        // can write or save what did come. This case relies on the walk reporting at least one
        // failed page, because front() is read.
        case FetchEnd::Incomplete: {
            const service::WalkReport& walk = outcome.walk;
            const service::FailedPage& first = walk.failedPages.front();
            std::string problem =
                "the list may be incomplete: " + std::to_string(walk.failedPages.size()) + " of " +
                std::to_string(walk.pagesRequested) + " song-list pages failed, the first " +
                Utf8(first.address) + " (" + first.reason + ")";
            // The note about stopping early is added only when the walk gave up after
            // kMaxFailedPagesInARow failures in a row.
            if (walk.stoppedEarly) {
                problem += "; stopped after " + std::to_string(service::kMaxFailedPagesInARow) +
                           " failed pages in a row";
            }
            Complain(problem);
            exitCode = kIncomplete;
            return outcome;
        }
        case FetchEnd::Listed:
            break;
    }
    exitCode = kListed;
    return outcome;
}

// The rows of the listing that --items and --match choose (every row without them). Nothing,
// after saying so on standard error, when they choose none.
struct Choice {
    std::optional<std::vector<cli::ItemRange>> items;
    std::optional<std::string> match;

    // True when --items or --match was given. ChosenRows complains about an empty choice only
    // then, so a singer with no recordings and no options gives an empty vector, not nothing.
    bool Given() const { return items || match; }
};

std::optional<std::vector<std::size_t>> ChosenRows(const FetchOutcome& listing,
                                                   const Choice& choice) {
    std::vector<std::size_t> chosen = cli::ChooseRows(listing.rows, choice.items, choice.match);
    // Example: a list of 3 rows with --items 5-9 chooses no row; Given() is true, so the message
    // names the 3 rows and the caller returns kNothingChosen.
    if (choice.Given() && chosen.empty()) {
        Complain("no recording is chosen: --items and --match choose none of the " +
                 std::to_string(listing.rows.size()) + " in the list");
        return std::nullopt;
    }
    return chosen;
}

// The order is fetch, then choose, then write. The result is the fetch's code (kListed or
// kIncomplete) unless one of the steps fails on its own terms.
int List(const std::string& address, cli::ListFormat format, const Choice& choice,
         const CurlHttpClient::Options& http) {
    int exitCode = kListed;
    const std::optional<FetchOutcome> listing = FetchList(address, http, exitCode);
    if (!listing) {
        return exitCode;
    }
    const std::optional<std::vector<std::size_t>> chosen = ChosenRows(*listing, choice);
    if (!chosen) {
        return kNothingChosen;
    }
    // The chosen rows are copied in list order; ChooseRows only returns indices that are inside
    // listing->rows.
    std::vector<Recording> rows;
    for (const std::size_t index : *chosen) {
        rows.push_back(listing->rows[index]);
    }
    cli::WriteList(std::cout, rows, listing->singer, format, cli::OutputIsTerminal());
    // The flush comes before the stream check, so a write that fails, for example into a closed
    // pipe, shows in std::cout's state. errno then gives the reason for the message.
    std::cout.flush();
    if (!std::cout) {
        Complain(std::string("cannot write the list: ") + std::strerror(errno));
        return kNotAllSaved;
    }
    return exitCode;
}

// How a download saves its files: where, how many at a time, named how, tagged or not.
struct Saving {
    // The fields are filled from --dir, --jobs, --name and --no-tags in main. jobs defaults to 3,
    // the same default as main's own.
    std::filesystem::path folder;
    int jobs = 3;
    download::NameTemplate names;
    bool tags = true;
};

int Download(const std::string& address, const Saving& saving, const Choice& choice,
             const CurlHttpClient::Options& options) {
    const std::filesystem::path& folder = saving.folder;
    const int jobs = saving.jobs;
    cli::DownloadStop stop;    // outlives the signals' thread, which calls it
    cli::StopSignals signals;  // before any other thread starts
    // Signals are watched before the listing is fetched. The downloader is given to stop only at
    // stop.Saving, and stop.Saved ends that before the view and the downloader go away.
    signals.Watch([&stop] { stop.OnStop(); }, [&stop] { stop.OnStopAgain(); });

    int listExitCode = kListed;
    const std::optional<FetchOutcome> listing = FetchList(address, options, listExitCode);
    if (!listing) {
        return listExitCode;
    }
    const std::optional<std::vector<std::size_t>> chosen = ChosenRows(*listing, choice);
    if (!chosen) {
        return kNothingChosen;
    }
    // The folder is made and tested for writing before any file is requested, so an unusable
    // folder costs only the listing and ends with kFolderUnusable.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        Complain("cannot create " + folder.string() + ": " + error.message());
        return kFolderUnusable;
    }
    download::LocalError unusable;
    if (!download::CanWriteIn(folder, unusable)) {
        Complain("cannot write in " + folder.string() + ": " + unusable.message);
        return kFolderUnusable;
    }

    // Each row's name and work id from one record of the pages: a damaged record refuses its
    // row rather than move the work ids of the rows after it.
    const std::vector<RecordRow>& rows = listing->records;
    // Download's own client, separate from the one used for the listing.
    CurlHttpClient http(options);
    std::unique_ptr<download::ProgressView> view;
    // On a terminal, the live view gets a slot per job and the count of chosen files for its
    // overall line. Otherwise, plain lines are written.
    if (cli::OutputIsTerminal()) {
        view = std::make_unique<cli::TerminalProgress>(std::cout, jobs, chosen->size());
    } else {
        view = std::make_unique<cli::PlainProgress>(std::cout, jobs);
    }
    // The downloader holds the view by reference, so the view must outlive Run; it is reset only
    // after Run has returned and stop has let the downloader go.
    download::Downloader downloader(http,
                                    {.folder = folder,
                                     .jobs = jobs,
                                     .names = saving.names,
                                     .singer = listing->singer,
                                     .tags = saving.tags},
                                    *view);
    stop.Saving(downloader);
    // The chosen rows' files are named as a saving of the whole list names them.
    const std::vector<download::FileReport> reports = downloader.Run(rows, *chosen);
    stop.Saved();
    // Destroying TerminalProgress joins its painter thread, which erases the live lines. The
    // summary below then starts on a clean line.
    view.reset();

    // Counts by outcome: each Outcome value, cast to int, indexes the array, which is sized by
    // kOutcomes.
    int count[download::kOutcomes] = {};
    int partsKept = 0;  // of the stopped files, those of which something had come
    for (const auto& report : reports) {
        ++count[static_cast<int>(report.outcome)];
        // A stopped file keeps a .part file only when some bytes had come. Example: 3 stopped, 2
        // with bytes gives "(2 .part files are kept for the next run)".
        partsKept += report.outcome == download::Outcome::Interrupted && report.bytes > 0 ? 1 : 0;
    }
    using download::Outcome;
    std::cout << count[static_cast<int>(Outcome::Saved)] << " saved, "
              << count[static_cast<int>(Outcome::AlreadySaved)] << " already there, "
              << count[static_cast<int>(Outcome::Video)] << " videos skipped, "
              << count[static_cast<int>(Outcome::Failed)] << " failed";
    // Only a stop (Ctrl-C) leaves files stopped or not begun: the rest of the list is
    // reported as it came.
    const int stopped = count[static_cast<int>(Outcome::Interrupted)];
    const int notBegun = count[static_cast<int>(Outcome::NotStarted)];
    if (stopped > 0) {
        std::cout << ", " << stopped << " stopped ";
        if (partsKept == stopped) {
            std::cout << "(their .part files are kept for the next run)";
        } else if (partsKept > 0) {
            std::cout << "(" << partsKept << " .part files are kept for the next run)";
        } else {
            std::cout << "(nothing of them had come)";
        }
    }
    if (notBegun > 0) {
        std::cout << ", " << notBegun << " not begun";
    }
    std::cout << '\n' << std::flush;
    // A folder that became unwritable during the run is reported after the summary line, so the
    // counts come first.
    if (const auto folderError = downloader.FolderError()) {
        Complain("stopped early: cannot write in " + folder.string() + ": " + folderError->message);
    }
    // The exit code's precedence: a stop, then any failed file, then the listing's own code. So 1
    // failed file on an incomplete list returns kNotAllSaved without the note about the list.
    if (stopped > 0 || notBegun > 0) {
        return kInterrupted;  // a stop says so first, whatever else failed
    }
    if (count[static_cast<int>(Outcome::Failed)] > 0) {
        return kNotAllSaved;
    }
    // Only a run where no file failed or stopped reaches here; an incomplete list then still exits
    // with kIncomplete, after this note.
    if (listExitCode == kIncomplete) {
        Complain("every listed recording is saved, but the list may be incomplete");
    }
    return listExitCode;
}

// Resolve answers 0 or 1 rather than the named exit codes. The options are moved into the client
// because nothing else uses them afterwards.
int Resolve(const std::string& workId, CurlHttpClient::Options options) {
    CurlHttpClient http(std::move(options));
    const PlayResolution found = ResolvePlay(http, Gb(workId));
    if (found.kind != PlayResolution::Kind::Found) {
        Complain("no audio address found for work " + workId + ": " + found.Reason());
        return 1;
    }
    std::cout << Utf8(found.address) << '\n';
    return 0;
}

}  // namespace

namespace {

// A command line that is wrong, said in one line (CLI11's own message, or ours), exit 64.
// An unknown command is named as such.
int UsageError(const std::string& message, const std::vector<std::string>& arguments) {
    // arguments[0] is the program, so fewer than two strings means no command was given.
    if (arguments.size() < 2) {
        Complain("no command given; the commands are list, download and resolve (see --help)");
    } else if (!arguments[1].starts_with("-") && arguments[1] != "list" &&
               arguments[1] != "download" && arguments[1] != "resolve") {
        Complain("unknown command \"" + arguments[1] +
                 "\"; the commands are list, download and resolve (see --help)");
    } else {
        Complain(message + " (see --help)");
    }
    return kUsage;
}

// CLI11's check that a file exists, on a UTF-8 name.
std::string ExistingFile(const std::string& utf8) {
    std::error_code error;
    return std::filesystem::is_regular_file(download::PathFromUtf8(utf8), error)
               ? std::string()
               : "File does not exist: " + utf8;
}

}  // namespace

int main(int argc, char** argv) {
    // The streams are prepared before anything is printed or parsed; the arguments are then
    // handled as UTF-8 strings.
    cli::PrepareStandardStreams();
    std::vector<std::string> arguments = cli::CommandLineArguments(argc, argv);
    // The pointers point into the strings of `arguments`, so that vector must outlive app.parse
    // and must not change size in the meantime.
    std::vector<char*> argumentPointers;
    for (auto& argument : arguments) {
        argumentPointers.push_back(argument.data());
    }

    CLI::App app{
        "Lists a singer's recordings on the service, saves them, or finds a "
        "recording's audio address."};
    app.set_version_flag("--version", "brelloq-cli " BRELLOQ_VERSION, "print the version and exit");
    // Exactly one of list, download and resolve must be given; none, or two, is a parse error and
    // exit 64.
    app.require_subcommand(1);

    CurlHttpClient::Options http;
    std::vector<std::string> caFiles;
    // The lambda adds the same options to each command, all writing into the one `http` and
    // `caFiles`. Only one command is parsed, so they never clash.
    auto addNetworkOptions = [&](CLI::App* command) {
        command->add_option("--connect-to", http.connectTo,
                            "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT; send requests for "
                            "HOST:PORT there instead (repeatable)");
        // The CA files are kept as strings here and turned into paths after the parse.
        command->add_option("--cacert", caFiles, "trust the certificates in this PEM file")
            ->check(ExistingFile, "FILE");
    };
    constexpr char kAddressHelp[] = "the singer's homepage, http://changba.com/u/<id>";

    // list and download share `address`; only the parsed command's value is used.
    std::string address;
    bool json = false;
    bool csv = false;
    CLI::App* list =
        app.add_subcommand("list", "print a singer's recordings: name, work id, format");
    list->add_option("ADDRESS", address, kAddressHelp)->required();
    CLI::Option* jsonFlag =
        list->add_flag("--json", json, "print JSON instead of tab-separated lines");
    // Giving --json and --csv together is a parse error and exits with 64, so at most one of the
    // two flags is set later.
    list->add_flag("--csv", csv, "print CSV (UTF-8 with a byte-order mark) for spreadsheets")
        ->excludes(jsonFlag);
    addNetworkOptions(list);

    std::string folder = ".";
    int jobs = 3;
    CLI::App* download = app.add_subcommand("download", "save a singer's audio recordings");
    download->add_option("ADDRESS", address, kAddressHelp)->required();
    download->add_option("--dir", folder, "the folder to save into (made if missing)");
    download->add_option("--jobs", jobs, "downloads at a time (1 to 8)")->check(CLI::Range(1, 8));
    std::string nameTemplate = "{title}";
    bool noTags = false;
    download->add_option("--name", nameTemplate,
                         "how files are named: {title}, {singer}, {id}, {index} and text; "
                         "\".mp3\" is added (default {title})");
    download->add_flag("--no-tags", noTags,
                       "keep the service's bytes exactly: no tag with the song and the singer");
    addNetworkOptions(download);

    // items and match are shared by list and download. count() below tells an option that was
    // given from its empty default.
    std::string items;
    std::string match;
    for (CLI::App* command : {list, download}) {
        command->add_option("--items", items,
                            "only the recordings at these positions of the list (from 1): "
                            "5, 2-7, 1,3,8-10");
        command->add_option("--match", match,
                            "only the recordings whose name holds TEXT (letter case ignored)");
    }

    std::string workId;
    CLI::App* resolve = app.add_subcommand("resolve", "print a recording's audio (.mp3) address");
    resolve->add_option("WORK-ID", workId, "the recording's work id")->required();
    addNetworkOptions(resolve);

    try {
        app.parse(static_cast<int>(argumentPointers.size()), argumentPointers.data());
    } catch (const CLI::ParseError& error) {
        // CLI11 ends --help and --version with a ParseError whose exit code is 0; app.exit prints
        // their text and returns that 0.
        if (error.get_exit_code() == 0) {
            return app.exit(error);  // --help, --version
        }
        return UsageError(error.what(), arguments);
    }
    for (const auto& file : caFiles) {
        http.caFiles.push_back(download::PathFromUtf8(file));
    }
    // For resolve, neither list nor download was parsed; download is then chosen, and its counts
    // of 0 leave the choice empty.
    CLI::App* const command = *list ? list : download;
    Choice choice;
    if (command->count("--items") > 0) {
        cli::ParsedItems parsed = cli::ParseItems(items);
        if (!parsed.error.empty()) {
            return UsageError(parsed.error, arguments);
        }
        choice.items = std::move(parsed.ranges);
    }
    if (command->count("--match") > 0) {
        // An empty --match is refused as a usage error rather than taken to choose every row.
        if (match.empty()) {
            return UsageError("--match: an empty text matches every name; leave it out", arguments);
        }
        choice.match = match;
    }

    if (*list) {
        // --csv is tested first; because the two flags exclude each other, at most one of csv and
        // json is true.
        return List(address,
                    csv    ? cli::ListFormat::Csv
                    : json ? cli::ListFormat::Json
                           : cli::ListFormat::Tsv,
                    choice, http);
    }
    if (*download) {
        // An empty --dir is refused before any request, with exit 64.
        if (folder.empty()) {
            return UsageError("--dir: an empty folder name; leave --dir out to save here",
                              arguments);
        }
        std::string templateError;
        // The name template is checked before any request, so a bad template is a usage error and
        // not a failed download.
        std::optional<download::NameTemplate> names =
            download::NameTemplate::Parse(nameTemplate, templateError);
        if (!names) {
            return UsageError(templateError, arguments);
        }
        return Download(address,
                        {.folder = download::PathFromUtf8(folder),
                         .jobs = jobs,
                         .names = std::move(*names),
                         .tags = !noTags},
                        choice, http);
    }
    // require_subcommand(1) leaves resolve as the only other case.
    return Resolve(workId, std::move(http));
}
