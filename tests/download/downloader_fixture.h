#pragma once

// What the download engine's tests share: the recording they save (晴天, on the one-page
// singer), a view that records the waits the engine reports and stops a run when told to,
// and a fixture with a folder of its own, a part as an earlier run leaves it, and the
// service's media requests and scripted answers.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "download/downloader.h"
#include "download/part_info.h"
#include "support/sample_service_env.h"
#include "text/charset.h"

namespace brelloq::download {

inline constexpr char kWork[] = "900010001";  // 晴天, on the one-page singer
inline constexpr char kMedia[] = "/media/900010001.mp3";
inline constexpr char kLastModified[] = "Tue, 02 Jan 2024 03:04:05 GMT";

// When a test stops a run, to look at what it leaves.
enum class StopWhen { Never, BytesArrive, AWaitBegins };

// Records the waits the engine reports, and stops the run when told to.
class RecordingView final : public ProgressView {
  public:
    RecordingView(StopWhen when, std::function<void()> stop)
        : when_(when), stop_(std::move(stop)) {}

    void Started(int, const std::string&) override {}
    void Advanced(int, std::uint64_t, std::optional<std::uint64_t>) override {
        if (when_ == StopWhen::BytesArrive) {
            stop_();
        }
    }
    void Waiting(int, const std::string& why) override {
        {
            std::lock_guard lock(mutex_);
            waits_.push_back(why);
        }
        if (when_ == StopWhen::AWaitBegins) {
            stop_();
        }
    }
    void Idle(int) override {}
    void Finished(int, const FileReport&) override {}

    std::vector<std::string> Waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }

  private:
    const StopWhen when_;
    const std::function<void()> stop_;
    std::mutex mutex_;
    std::vector<std::string> waits_;
};

struct Saving {
    FileReport report;
    std::vector<std::string> waits;  // what the engine said it waited for
};

class DownloaderTest : public testing::SampleServiceTest {
  protected:
    std::filesystem::path folder;
    std::filesystem::path file;
    std::filesystem::path part;
    std::filesystem::path info;
    std::string body;  // the server's file

    void SetUp() override {
        SampleServiceTest::SetUp();
        folder = std::filesystem::temp_directory_path() /
                 ("brelloq-engine-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        file = folder / "晴天.mp3";
        part = folder / "晴天.mp3.part";
        info = folder / "晴天.mp3.part.info";
        body = testing::Service().Media(kWork);
        ASSERT_GT(body.size(), 1000u);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        SampleServiceTest::TearDown();
    }

    // Saves 晴天 once, with a client of its own.
    Saving Save(StopWhen stopWhen = StopWhen::Never) {
        CurlHttpClient http(testing::ClientOptions());
        Downloader* running = nullptr;
        RecordingView view(stopWhen, [&running] { running->Stop(); });
        Downloader downloader(http, {.folder = folder, .jobs = 1}, view);
        running = &downloader;
        const FileReport report = downloader.Run({{Gb("晴天"), Gb(kWork), false, true}}).at(0);
        return {report, view.Waits()};
    }

    // A part of the first `bytes` of the file, as an earlier run leaves it, with what it
    // knew of the file (nothing: no information file).
    void LeavePart(std::size_t bytes, std::optional<PartInfo> known) {
        std::ofstream(part, std::ios::binary) << body.substr(0, bytes);
        if (known) {
            std::ofstream(info, std::ios::binary) << known->Serialized();
        }
    }

    std::vector<sample::ScriptedRequest> MediaRequests() const {
        std::vector<sample::ScriptedRequest> asked;
        for (const auto& request : testing::Service().RequestLog()) {
            if (request.target == kMedia) {
                asked.push_back(request);
            }
        }
        return asked;
    }

    static std::string Contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The first media request gets `first`; every later one a 404, which ends the file's
    // tries at once, so that what the first answer did stays to be seen.
    void AnswerOnceThenRefuse(sample::ScriptedAnswer first) {
        auto answered = std::make_shared<bool>(false);
        testing::Service().SetAnswer(kMedia, [first, answered](const sample::ScriptedRequest&) {
            if (std::exchange(*answered, true)) {
                return sample::ScriptedAnswer{404, {}, "gone"};
            }
            return first;
        });
    }
};

inline sample::ScriptedAnswer Ranged(const std::string& range, std::string bytes,
                                     bool chunked = false) {
    return {
        206, {{"Content-Type", "audio/mpeg"}, {"Content-Range", range}}, std::move(bytes), chunked};
}

}  // namespace brelloq::download
