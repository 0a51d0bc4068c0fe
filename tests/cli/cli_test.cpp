// brelloq-cli as a user runs it, against the sample service.

#include <array>
#include <cstdio>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/sample_service_env.h"

namespace brelloq {
namespace {

using testing::Service;

struct CliRun {
    int exitCode;
    std::string out;
};

// Runs brelloq-cli with the service's connect-to mappings and certificate.
CliRun Cli(const std::string& arguments) {
    std::string command = BRELLOQ_CLI;
    command += " " + arguments;
    for (const auto& mapping : Service().ConnectTo()) {
        command += " --connect-to " + mapping;
    }
    command += " --cacert " + Service().CaFile() + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Cli, ListsASingerAsTsv) {
    const CliRun run = Cli("list http://changba.com/u/48151623");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "晴天\t900010001\t音乐");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 7);
}

TEST(Cli, ListsAsJson) {
    const CliRun run = Cli("list --json http://changba.com/u/20000006");
    ASSERT_EQ(run.exitCode, 0);
    const auto list = nlohmann::json::parse(run.out);
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[3]["name"], "a\\");
    EXPECT_EQ(list[0]["format"], "视频");
}

TEST(Cli, ExitCodesTellTheOutcome) {
    EXPECT_EQ(Cli("list http://changba.com/u/20000001").exitCode, 0) << "an empty list is a list";
    EXPECT_EQ(Cli("list https://changba.com/u/48151623").exitCode, 2);
    EXPECT_EQ(Cli("list http://changba.com/u/99999999").exitCode, 3);
    EXPECT_EQ(Cli("resolve 900010001").out, "http://changba.com/media/900010001.mp3\n");
    EXPECT_EQ(Cli("resolve 999999999").exitCode, 1);
    EXPECT_NE(Cli("list").exitCode, 0) << "a missing address is a usage error";
}

}  // namespace
}  // namespace brelloq
