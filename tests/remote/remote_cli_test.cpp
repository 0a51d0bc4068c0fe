// brelloq-cli on Windows as a user runs it, case by case against what the Linux build gave
// for the same command (tests/remote/cli-references, run by scripts/test-windows): the
// same bytes on standard output and error, the same exit code, the same files saved. The
// references' folder comes as BRELLOQ_CLI_REFERENCES, the sample service as for every
// remote test. BRELLOQ_CLI names another brelloq-cli.exe to try (scripts/package tries the
// one it packed).

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "download/folder_record.h"
#include "download/part_file.h"
#include "download/tags.h"
#include "remote/remote_service.h"
#include "support/child_process.h"

namespace brelloq {
namespace {

namespace fs = std::filesystem;

struct Case {
    std::string name;
    bool unordered = false;  // output lines in any order (a download reports files as they end)
    std::vector<std::string> arguments;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::string Program() {
    const char* other = std::getenv("BRELLOQ_CLI");
    return other != nullptr && *other != '\0' ? other : BRELLOQ_CLI;
}

fs::path References() {
    const char* folder = std::getenv("BRELLOQ_CLI_REFERENCES");
    return download::PathFromUtf8(folder != nullptr ? folder : "");
}

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// cases.tsv: NAME, "exact" or "unordered", then the arguments; tab-separated.
std::vector<Case> ReadCases() {
    std::vector<Case> cases;
    std::istringstream lines(Contents(References() / "cases.tsv"));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
             start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        fields.push_back(line.substr(start));
        if (fields.size() >= 3) {
            cases.push_back(
                {fields[0], fields[1] == "unordered", {fields.begin() + 2, fields.end()}});
        }
    }
    return cases;
}

std::string SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) {
        out += line + "\n";
    }
    return out;
}

// Every file under `folder`, by its path from there (UTF-8), with its bytes.
std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            const std::u8string name = fs::relative(entry.path(), folder).generic_u8string();
            files[std::string(name.begin(), name.end())] = Contents(entry.path());
        }
    }
    return files;
}

std::string Utf8Path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(WindowsCli, ReferencesAreThere) {
    ASSERT_FALSE(References().empty())
        << "BRELLOQ_CLI_REFERENCES is not set (scripts/test-windows)";
    EXPECT_GT(ReadCases().size(), 30u) << "cases.tsv in " << References().string();
}

class WindowsCliCase : public ::testing::TestWithParam<Case> {};

TEST_P(WindowsCliCase, AnswersAsOnLinux) {
    const Case& c = GetParam();
    const fs::path saved = fs::temp_directory_path() / ("brelloq-cli-" + c.name);
    fs::remove_all(saved);
    std::vector<std::string> arguments = {Program()};
    for (const auto& argument : c.arguments) {
        const std::u8string folder = saved.u8string();
        arguments.push_back(Replaced(argument, "{dir}", std::string(folder.begin(), folder.end())));
    }
    for (const auto& mapping : remote::ConnectTo()) {
        arguments.insert(arguments.end(), {"--connect-to", mapping});
    }
    arguments.insert(arguments.end(), {"--cacert", remote::Service().caFile});

    const testing::ProcessRun run = testing::RunProcess(arguments);
    const fs::path reference = References() / c.name;
    const std::string out = Contents(fs::path(reference) += ".out");
    EXPECT_EQ(run.exitCode, std::atoi(Contents(fs::path(reference) += ".exit").c_str()));
    if (c.unordered) {
        EXPECT_EQ(SortedLines(run.out), SortedLines(out));
    } else {
        EXPECT_EQ(run.out, out);
    }
    EXPECT_EQ(run.err, Contents(fs::path(reference) += ".err"));
    const auto files = Files(saved);
    const auto expected = Files(fs::path(reference) += ".files");
    ASSERT_EQ(files.size(), expected.size()) << "files saved";
    for (const auto& [name, bytes] : expected) {
        const auto found = files.find(name);
        ASSERT_NE(found, files.end()) << name << " is missing";
        if (c.unordered && name == download::kRecordFileName) {
            // The folder's record has a line per file in the order they were finished.
            EXPECT_EQ(SortedLines(found->second), SortedLines(bytes)) << name << " differs";
        } else {
            EXPECT_TRUE(found->second == bytes) << name << " differs";
        }
    }
    fs::remove_all(saved);
}

// The lines of a run's output that begin with `what` ("saved", "failed").
std::vector<std::string> Lines(const std::string& out, const std::string& what) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with(what + " ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Two savings of one singer into one folder at once, the second begun while the first
// writes over a slow link (the service trickles this singer's audio): every file is written
// by one of them and is whole, each is reported saved by the one that wrote it, and the
// other says why it left it alone.
TEST(WindowsCli, TwoSavingsIntoOneFolderNeverShareAFile) {
    const fs::path folder = fs::temp_directory_path() / "brelloq-cli-two-savings";
    fs::remove_all(folder);
    std::vector<std::string> arguments = {Program(), "download", "http://changba.com/u/20000008",
                                          "--dir", Utf8Path(folder)};
    for (const auto& mapping : remote::ConnectTo()) {
        arguments.insert(arguments.end(), {"--connect-to", mapping});
    }
    arguments.insert(arguments.end(), {"--cacert", remote::Service().caFile});

    std::future<testing::ProcessRun> first =
        std::async(std::launch::async, testing::RunProcess, arguments);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            writing = writing || (entry.path().extension() == ".part" &&
                                  fs::file_size(entry.path(), error) > 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(writing) << "the first saving never began";
    const testing::ProcessRun second = testing::RunProcess(arguments);
    const testing::ProcessRun firstRun = first.get();

    CurlHttpClient http(remote::ClientOptions());
    const std::map<std::string, std::string> audio = {{"岁月神偷.mp3", "900080001"},
                                                      {"匆匆那年.mp3", "900080002"}};
    std::map<std::string, std::string> files = Files(folder);
    files.erase(std::string(download::kRecordFileName));  // the folder's record of its works
    EXPECT_EQ(files.size(), audio.size()) << "no part is left";
    for (const auto& [name, work] : audio) {
        const fs::path file = folder / download::PathFromUtf8(name);
        EXPECT_TRUE(download::WithoutTag(Contents(file)) ==
                    http.Get("http://changba.com/media/" + work + ".mp3"))
            << name << ": whole (after its tag)";
        int savedBy = 0;
        for (const auto* run : {&firstRun, &second}) {
            for (const auto& line : Lines(run->out, "saved")) {
                savedBy += line.starts_with("saved    " + name + "  (");
            }
        }
        EXPECT_EQ(savedBy, 1) << name << "\n" << firstRun.out << "\n" << second.out;
    }
    std::size_t failed = 0;
    for (const auto* run : {&firstRun, &second}) {
        for (const auto& line : Lines(run->out, "failed")) {
            ++failed;
            EXPECT_TRUE(line.ends_with(": another saving into this folder is writing it now"))
                << line;
        }
    }
    EXPECT_GE(failed, 1u) << "the second met the first at least once";
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsCliCase, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char ch) {
                                     return !std::isalnum(static_cast<unsigned char>(ch));
                                 },
                                 '_');
                             return name;
                         });

}  // namespace
}  // namespace brelloq
