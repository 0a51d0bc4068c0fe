// brelloq-cli list and resolve as a user runs them, against the sample service: the list
// in each format, names that would drive a terminal, and what each failure says.

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/sample_service_env.h"

namespace brelloq {
namespace {

using sample::Fault;
using testing::Service;

// exitCode is -1 when the program did not exit normally.
struct CliRun {
    int exitCode;
    std::string out;
};

// Runs brelloq-cli with the service's connect-to mappings and certificate.
CliRun Cli(const std::string& arguments) {
    // The command goes through the shell, so arguments are split on spaces; standard error is
    // thrown away, so only standard output and the exit code are seen.
    std::string command = BRELLOQ_CLI;
    command += " " + arguments;
    for (const auto& mapping : Service().ConnectTo()) {
        command += " --connect-to " + mapping;
    }
    command += " --cacert " + Service().CaFile() + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer;
    // fread returns 0 at end of output, which ends the loop.
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        out.append(buffer.data(), n);
    }
    // pclose gives a wait status, decoded with the same macros as waitpid.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// brelloq-cli with the arguments given and the service's options after them.
std::vector<std::string> Arguments(std::vector<std::string> arguments) {
    // The program's path goes first, the caller's arguments next, and the service's options last.
    arguments.insert(arguments.begin(), BRELLOQ_CLI);
    for (const auto& mapping : Service().ConnectTo()) {
        arguments.insert(arguments.end(), {"--connect-to", mapping});
    }
    arguments.insert(arguments.end(), {"--cacert", Service().CaFile()});
    return arguments;
}

using CliList = testing::SampleServiceTest;

TEST(Cli, ListsASingerAsTsv) {
    const CliRun run = Cli("list http://changba.com/u/48151623");
    EXPECT_EQ(run.exitCode, 0);
    // The first line holds name, work id and format, separated by tabs.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "晴天\t900010001\t音乐");
    // Seven newlines: one line per listed row.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 7);
}

TEST(Cli, ListsAsJson) {
    const CliRun run = Cli("list --json http://changba.com/u/20000006");
    ASSERT_EQ(run.exitCode, 0);
    const auto list = nlohmann::json::parse(run.out);
    ASSERT_EQ(list.size(), 11u);
    // The list's fourth row keeps a backslash in its name, and JSON output carries it through.
    EXPECT_EQ(list[3]["name"], "a\\");
    EXPECT_EQ(list[0]["format"], "视频");
}

TEST(Cli, ExitCodesTellTheOutcome) {
    EXPECT_EQ(Cli("list http://changba.com/u/20000001").exitCode, 0) << "an empty list is a list";
    // An https address is refused with exit 2, the same code as a non-homepage address below.
    EXPECT_EQ(Cli("list https://changba.com/u/48151623").exitCode, 2);
    EXPECT_EQ(Cli("list http://changba.com/u/99999999").exitCode, 3);
    EXPECT_EQ(Cli("resolve 900010001").out, "http://changba.com/media/900010001.mp3\n");
    // A work id that cannot be resolved exits 1.
    EXPECT_EQ(Cli("resolve 999999999").exitCode, 1);
    EXPECT_NE(Cli("list").exitCode, 0) << "a missing address is a usage error";
}

TEST_F(CliList, NeverDrivesTheTerminal) {
    sample::Singer singer;
    singer.id = "30000401";
    singer.nickname = "x";
    // The page is given raw, so the song names reach the program with escape and bell control
    // codes in them.
    singer.rawPages = {
        R"([{"workid":"1","songname":"\u001b]0;pwned\u0007","ismv":"style='display:none'"},)"
        R"({"workid":"2","songname":"\u001b[2J","ismv":"style='display:none'"}])"};
    Service().AddSinger(singer);
    const std::string address = "http://changba.com/u/30000401";

    const testing::ProcessRun tsv = testing::RunProcess(Arguments({"list", address}));
    EXPECT_EQ(tsv.exitCode, 0);
    // In TSV the control bytes are written as \x1b and \x07 text, so no raw control byte reaches
    // the terminal.
    EXPECT_EQ(tsv.out, "\\x1b]0;pwned\\x07\t1\t音乐\n\\x1b[2J\t2\t音乐\n");

    const testing::ProcessRun json = testing::RunProcess(Arguments({"list", "--json", address}));
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
    EXPECT_TRUE(Contains(json.out, R"(\u001b]0;pwned\u0007)")) << json.out;
    EXPECT_EQ(nlohmann::json::parse(json.out)[0]["name"], "\x1b]0;pwned\x07");

    const testing::ProcessRun csv = testing::RunProcess(Arguments({"list", "--csv", address}));
    EXPECT_TRUE(Contains(csv.out, "\"\x1b]0;pwned\x07\",1,音乐")) << "quoted whole in a pipe";
}

// What brelloq-cli says of a list it could not make, or not whole: one line of its own on
// standard error, never a window's status text.
bool SaidInOneLine(const std::string& err) {
    // Every byte must be below 0x80, so text in any non-ASCII script fails the check.
    const bool ascii = std::all_of(err.begin(), err.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Exactly one newline, and that at the end: a single line with the program's prefix.
    return err.starts_with("brelloq-cli: ") && err.ends_with("\n") &&
           std::count(err.begin(), err.end(), '\n') == 1 && ascii;
}

TEST_F(CliList, ExitCodesSayWhatWentWrong) {
    // A page that fails: the rows found, exit 4, and the page named.
    Service().SetFault("/member/personcenter/loadmore.php?pageNum=1&", Fault::Http500);
    testing::ProcessRun run =
        testing::RunProcess(Arguments({"list", "http://changba.com/u/20000003"}));
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 40);
    EXPECT_TRUE(Contains(run.err, "the list may be incomplete")) << run.err;
    EXPECT_TRUE(Contains(run.err, "pageNum=1&")) << run.err;
    EXPECT_TRUE(Contains(run.err, "HTTP 500")) << run.err;
    EXPECT_TRUE(SaidInOneLine(run.err)) << run.err;
    Service().ClearFaults();

    // A homepage redirected off the service, over TLS: not reached.
    Service().SetRedirect("/u/48151623", "https://127.0.0.2/u/48151623");
    run = testing::RunProcess(Arguments({"list", "http://changba.com/u/48151623"}));
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(Contains(run.err, "could not reach the service: redirected to")) << run.err;
    EXPECT_TRUE(SaidInOneLine(run.err)) << run.err;
    EXPECT_EQ(run.out, "");
    Service().ClearFaults();

    // Nobody answering at all.
    run = testing::RunProcess({BRELLOQ_CLI, "list", "http://changba.com/u/48151623", "--connect-to",
                               "changba.com:443:127.0.0.1:1"});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(Contains(run.err, "could not reach the service")) << run.err;
    EXPECT_TRUE(SaidInOneLine(run.err)) << run.err;

    // An answer that is no singer's page stays what it was.
    run = testing::RunProcess(Arguments({"list", "http://changba.com/u/99999999"}));
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(SaidInOneLine(run.err)) << run.err;
    EXPECT_TRUE(Contains(run.err, "no such singer")) << run.err;
    EXPECT_EQ(run.out, "");

    // Not a homepage address at all.
    run = testing::RunProcess(Arguments({"download", "https://changba.com/u/48151623"}));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(SaidInOneLine(run.err)) << run.err;
    EXPECT_TRUE(Contains(run.err, "not a singer's homepage address")) << run.err;

    // A list that cannot be written out is no success.
    std::string command;
    for (const auto& argument : Arguments({"list", "http://changba.com/u/48151623"})) {
        // Single quotes make each argument one word to the shell, since this run goes through
        // /bin/sh to redirect its output.
        command += "'" + argument + "' ";
    }
    // Writes to /dev/full fail with ENOSPC, so the listed rows cannot be written and the run must
    // exit 1.
    run = testing::RunProcess({"/bin/sh", "-c", command + "> /dev/full"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "cannot write the list: No space left on device")) << run.err;
}

// A wrong command line is said in one line, exit 64, and nothing is asked of the service.
TEST_F(CliList, UsageErrorsAreOneLineAndAskNothing) {
    struct Case {
        std::vector<std::string> arguments;
        const char* said;
    };
    const std::string address = "http://changba.com/u/20000011";
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate", address}, "unknown command \"frobnicate\""},
        {{"list"}, "ADDRESS is required"},
        {{"download", address, "--jobs", "99"}, "--jobs"},
        {{"list", address, "--items", "0"}, "positions start at 1"},
        {{"list", address, "--items", "7-2"}, "runs backwards"},
        {{"download", address, "--items", "1,,3"}, "an empty item"},
        {{"list", address, "--items", "2-x"}, "not a position or a range"},
        {{"list", address, "--match", ""}, "--match"},
        {{"download", address, "--items", ""}, "no positions given"},
        {{"download", address, "--dir", ""}, "--dir: an empty folder name"},
        {{"list", address, "--bogus"}, "--bogus"},
    };
    for (const Case& c : cases) {
        // Counters are reset for each case, so a zero request count speaks for that case alone.
        Service().ResetCounters();
        std::vector<std::string> arguments = {BRELLOQ_CLI};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const testing::ProcessRun run = testing::RunProcess(arguments);
        const std::string shown = run.err;
        EXPECT_EQ(run.exitCode, 64) << shown;
        EXPECT_TRUE(SaidInOneLine(run.err)) << shown;
        EXPECT_TRUE(Contains(run.err, c.said)) << shown;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Service().RequestCount(), 0) << shown;
    }
}

// --items and --match choose rows of the mixed singer's list (晴天, Yesterday, 爱情转移,
// apple, 稻香, Banana, 七里香, 阿刁), in the list's order, each once.
TEST_F(CliList, ItemsAndMatchChooseRows) {
    // In each case, names lists the chosen rows in the list's order, each once.
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> names;  // empty: none chosen
    };
    const Case cases[] = {
        {{"--items", "5"}, {"稻香"}},
        {{"--items", "2-3"}, {"Yesterday", "爱情转移"}},
        {{"--items", "1,3,8-10"}, {"晴天", "爱情转移", "阿刁"}},
        {{"--items", " 6 , 2-2,6,1-2 "}, {"晴天", "Yesterday", "Banana"}},
        {{"--items", "7-99999999999999999999999"}, {"七里香", "阿刁"}},
        {{"--items", "9-20"}, {}},
        {{"--match", "APPLE"}, {"apple"}},
        {{"--match", "a"}, {"Yesterday", "apple", "Banana"}},
        {{"--match", "香"}, {"稻香", "七里香"}},
        {{"--items", "1-5", "--match", "香"}, {"稻香"}},
        {{"--items", "6-8", "--match", "晴"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"list", "http://changba.com/u/20000011"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const testing::ProcessRun run = testing::RunProcess(Arguments(arguments));
        std::vector<std::string> names;
        std::istringstream lines(run.out);
        // The name is the text before the first tab; a line without a tab gives the whole line.
        for (std::string line; std::getline(lines, line);) {
            names.push_back(line.substr(0, line.find('\t')));
        }
        // The last option value marks the case in a failure message.
        EXPECT_EQ(names, c.names) << c.options.back();
        // Choosing nothing is exit 7 with its own one-line message; any row chosen is exit 0.
        if (c.names.empty()) {
            EXPECT_EQ(run.exitCode, 7) << c.options.back();
            EXPECT_TRUE(SaidInOneLine(run.err)) << run.err;
            EXPECT_TRUE(Contains(run.err, "no recording is chosen")) << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 0) << c.options.back() << ": " << run.err;
        }
    }
    // JSON for a chosen row carries its name, work id, format and singer; row 4 is apple.
    const testing::ProcessRun json = testing::RunProcess(
        Arguments({"list", "--json", "http://changba.com/u/20000011", "--items", "4"}));
    EXPECT_EQ(
        nlohmann::json::parse(json.out),
        nlohmann::json::parse(
            R"([{"name":"apple","workid":"900030004","format":"音乐","singer":"中英混唱"}])"));
}

// A download of a list with failed pages saves what is listed and exits 4, saying the list
// may be incomplete; it says the walk stopped only when it did.
TEST_F(CliList, ADownloadOfAnIncompleteListSaysSo) {
    struct Case {
        const char* what;
        std::vector<std::string> failing;  // song-list pages answered with HTTP 500
        bool stopped;
    };
    const Case cases[] = {
        {"one page failed", {"1"}, false},
        {"three pages in a row failed", {"1", "2", "3"}, true},
    };
    for (const auto& c : cases) {
        Service().ClearFaults();
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            ("brelloq-incomplete-" + std::to_string(getpid()) + "-" + c.failing.back());
        std::filesystem::remove_all(folder);
        for (const auto& page : c.failing) {
            // Each failing page is named by its song-list path, ending in the & that follows the
            // page number.
            Service().SetFault("/member/personcenter/loadmore.php?pageNum=" + page + "&",
                               Fault::Http500);
        }
        const testing::ProcessRun run = testing::RunProcess(
            Arguments({"download", "http://changba.com/u/20000003", "--dir", folder.string()}));
        EXPECT_EQ(run.exitCode, 4) << c.what << "\n" << run.err;
        EXPECT_TRUE(Contains(run.err, "the list may be incomplete")) << c.what << run.err;
        EXPECT_TRUE(Contains(run.err, "every listed recording is saved")) << c.what << run.err;
        // Only three failed pages in a row make the walk stop, so only that case mentions it.
        EXPECT_EQ(Contains(run.err, "stopped after"), c.stopped) << c.what << run.err;
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
}  // namespace brelloq
