#pragma once

// What the tests of brelloq-cli download share: a folder of their own, the program run as
// a user runs it against the sample service, and the files it leaves.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "download/tags.h"
#include "support/child_process.h"
#include "support/sample_service_env.h"

namespace brelloq {

struct CliRun {
    int exitCode = -1;
    std::string out;
};

namespace fs = std::filesystem;

class DownloadTest : public testing::SampleServiceTest {
  protected:
    fs::path folder;

    void SetUp() override {
        SampleServiceTest::SetUp();
        folder = fs::temp_directory_path() /
                 ("brelloq-download-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
    }
    void TearDown() override {
        fs::remove_all(folder);
        SampleServiceTest::TearDown();
    }

    // Starts `brelloq-cli download` for a singer.
    testing::ChildProcess Start(const std::string& singer,
                                const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments = {
            BRELLOQ_CLI, "download", "http://changba.com/u/" + singer, "--dir", folder.string()};
        for (const auto& mapping : testing::Service().ConnectTo()) {
            arguments.insert(arguments.end(), {"--connect-to", mapping});
        }
        arguments.insert(arguments.end(), {"--cacert", testing::Service().CaFile()});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return testing::StartProcess(arguments);
    }

    static CliRun Finish(testing::ChildProcess& child) {
        CliRun run;
        char buffer[4096];
        for (ssize_t n; (n = read(child.output, buffer, sizeof buffer)) > 0;) {
            run.out.append(buffer, static_cast<std::size_t>(n));
        }
        run.exitCode = testing::WaitForExit(child);
        return run;
    }

    CliRun Download(const std::string& singer, const std::vector<std::string>& extra = {}) {
        testing::ChildProcess child = Start(singer, extra);
        return Finish(child);
    }

    // What the folder holds but its record of what was saved (brelloq-saved.tsv).
    std::set<std::string> Files() const {
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            files.insert(entry.path().filename().string());
        }
        files.erase("brelloq-saved.tsv");
        return files;
    }

    // A file's bytes; for a saved recording (NAME.mp3), its audio: the bytes after the tag
    // the saving put in front, which are the service's.
    static std::string Contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        return file.extension() == ".mp3" ? std::string(download::WithoutTag(bytes)) : bytes;
    }
};

inline sample::Work Work(std::string id, std::string name, bool video = false) {
    sample::Work work;
    work.workId = std::move(id);
    work.songName = std::move(name);
    work.video = video;
    return work;
}

inline void AddSinger(const std::string& id, std::vector<sample::Work> works) {
    sample::Singer singer;
    singer.id = id;
    singer.nickname = "x";
    singer.works = std::move(works);
    testing::Service().AddSinger(std::move(singer));
}

}  // namespace brelloq
