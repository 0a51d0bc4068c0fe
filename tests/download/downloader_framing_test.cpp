// The download engine against answers framed in every way a server may frame them: with a
// length, chunked, or ending where the connection closes; whole, or cut and tried again
// from the start. What is saved is the server's file, byte for byte, or nothing.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "download/downloader_fixture.h"

namespace brelloq::download {
namespace {

using testing::Service;
namespace fs = std::filesystem;

// A server's answers to the requests for one file, in the order they come; the last one
// answers every request after it. Records what each request asked for.
class Answers {
  public:
    explicit Answers(
        std::vector<std::function<sample::ScriptedAnswer(const sample::ScriptedRequest&)>> steps)
        : steps_(std::move(steps)) {}

    sample::ScriptedAnswer operator()(const sample::ScriptedRequest& request) {
        std::lock_guard lock(mutex_);
        const std::size_t step = std::min(asked_.size(), steps_.size() - 1);
        asked_.push_back(request);
        return steps_[step](request);
    }
    std::vector<sample::ScriptedRequest> Asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    std::mutex mutex_;
    const std::vector<std::function<sample::ScriptedAnswer(const sample::ScriptedRequest&)>> steps_;
    std::vector<sample::ScriptedRequest> asked_;
};

sample::ScriptedAnswer Audio(std::string body,
                             std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "audio/mpeg");
    return {200, std::move(headers), std::move(body)};
}

sample::ScriptedAnswer Cut(sample::ScriptedAnswer answer, std::size_t at) {
    answer.cutAt = at;
    return answer;
}

sample::ScriptedAnswer Chunked(sample::ScriptedAnswer answer) {
    answer.chunked = true;
    return answer;
}

sample::ScriptedAnswer ToTheClose(sample::ScriptedAnswer answer) {
    answer.endsWithConnection = true;
    return answer;
}

// Clears every fault and answers the media requests with `steps` (Answers).
std::shared_ptr<Answers> AnswerMedia(
    std::vector<std::function<sample::ScriptedAnswer(const sample::ScriptedRequest&)>> steps) {
    Service().ClearFaults();
    auto answers = std::make_shared<Answers>(std::move(steps));
    Service().SetAnswer(kMedia, [answers](const auto& request) { return (*answers)(request); });
    return answers;
}

// The answer to a request for bytes from `from` on, of a file `body`: 206 with the rest,
// or 416 "bytes */SIZE" at or past its end.
sample::ScriptedAnswer RestOf(const std::string& body, const sample::ScriptedRequest& request) {
    const std::size_t from = std::stoul(request.range.substr(request.range.find('=') + 1));
    if (from >= body.size()) {
        return {416, {{"Content-Range", "bytes */" + std::to_string(body.size())}}, ""};
    }
    return Ranged("bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                      std::to_string(body.size()),
                  body.substr(from));
}

// A transfer that broke off half-way and cannot be resumed starts the part over: the file
// saved is the server's, with nothing of the first try left in it.
TEST_F(DownloaderTest, ATransferStartedAfreshSavesTheWholeFile) {
    const std::size_t half = body.size() / 2;
    using Step = std::function<sample::ScriptedAnswer(const sample::ScriptedRequest&)>;
    const std::string& whole = body;
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a weak ETag cannot resume",
         {[&](auto&) {
              return Cut(Audio(whole, {{"ETag", "W/\"weak\""}}), half);
          },
          [&](auto&) {
              return Audio(whole, {{"ETag", "W/\"weak\""}});
          }}},
        {"no validator cannot resume",
         {[&](auto&) { return Cut(Audio(whole), half); }, [&](auto&) { return Audio(whole); }}},
        {"a range answered with the whole file",
         {[&](auto&) {
              return Cut(Audio(whole, {{"ETag", "\"strong\""}}), half);
          },
          [&](auto&) {
              return Audio(whole, {{"ETag", "\"strong\""}});
          }}},
        {"a chunked answer that breaks",
         {[&](auto&) { return Cut(Chunked(Audio(whole)), half); },
          [&](auto&) { return Chunked(Audio(whole)); }}},
    };
    for (const auto& c : cases) {
        const auto answers = AnswerMedia(c.steps);

        const FileReport report = Save().report;
        EXPECT_EQ(report.outcome, Outcome::Saved) << c.what << ": " << report.detail;
        EXPECT_EQ(report.bytes, body.size()) << c.what;
        EXPECT_TRUE(Contents(file) == body) << c.what << ": the server's file, byte for byte";
        EXPECT_EQ(answers->Asked().size(), 2u) << c.what;
        EXPECT_FALSE(fs::exists(part)) << c.what;
        fs::remove(file);
    }
}

// A body without a length proves itself whole only by its framing: chunked, it is saved
// as it came; ending where the connection closed, only once the server confirms its size
// with a 416 for the bytes past it. A cut one is tried again, never saved as whole.
TEST_F(DownloaderTest, AnAnswerWithoutALengthIsSavedOnlyWhenProvenWhole) {
    const std::size_t half = body.size() / 2;
    using Step = std::function<sample::ScriptedAnswer(const sample::ScriptedRequest&)>;
    const std::string& whole = body;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        Outcome outcome;
        std::size_t requests;
    };
    auto rangesOrWhole = [&](const sample::ScriptedRequest& request) {
        return request.range.empty() ? ToTheClose(Audio(whole)) : RestOf(whole, request);
    };
    const Case cases[] = {
        {"chunked, whole", {[&](auto&) { return Chunked(Audio(whole)); }}, Outcome::Saved, 1},
        {"to the close, whole, confirmed by a 416", {rangesOrWhole}, Outcome::Saved, 2},
        {"to the close, cut: the server has more, so the file is fetched again",
         {[&](auto&) { return Cut(ToTheClose(Audio(whole)), half); }, rangesOrWhole, rangesOrWhole},
         Outcome::Saved,
         4},
        {"to the close, from a server that cannot confirm it",
         {[&](auto&) { return ToTheClose(Audio(whole)); }},
         Outcome::Failed,
         6},
    };
    for (const auto& c : cases) {
        const auto answers = AnswerMedia(c.steps);

        const FileReport report = Save().report;
        EXPECT_EQ(report.outcome, c.outcome) << c.what << ": " << report.detail;
        EXPECT_EQ(answers->Asked().size(), c.requests) << c.what;
        if (c.outcome == Outcome::Saved) {
            EXPECT_TRUE(Contents(file) == body) << c.what << ": the server's file, byte for byte";
        } else {
            EXPECT_FALSE(fs::exists(file)) << c.what;
            EXPECT_EQ(report.detail,
                      "the server sent the file without its length and could not confirm it "
                      "whole")
                << c.what;
        }
        fs::remove(file);
    }
}

// A 206 answering a request that asked for no range is refused, whatever part is there: an
// old part without its information is never continued by it.
TEST_F(DownloaderTest, ARangeNotAskedForIsNeverAppended) {
    const std::size_t half = body.size() / 2;
    LeavePart(half, std::nullopt);
    AnswerOnceThenRefuse(Ranged("bytes " + std::to_string(half) + "-" +
                                    std::to_string(body.size() - 1) + "/" +
                                    std::to_string(body.size()),
                                body.substr(half)));

    const FileReport report = Save().report;
    EXPECT_EQ(report.outcome, Outcome::Failed);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_FALSE(MediaRequests().empty());
    EXPECT_EQ(MediaRequests()[0].range, "") << "the part without information starts afresh";
}

// A redirect within the service before the file: the part's facts (its validator) are the
// file's, not the redirect's, so the resumption names the file that was begun.
TEST_F(DownloaderTest, ThePartTakesTheFilesHeadersNotTheRedirects) {
    const std::size_t half = body.size() / 2;
    Service().SetAnswer(kMedia, [](const sample::ScriptedRequest&) {
        return sample::ScriptedAnswer{302,
                                      {{"Location", "http://changba.com/m/900010001.mp3"},
                                       {"ETag", "\"the-redirect\""},
                                       {"Last-Modified", "Mon, 01 Jan 2001 00:00:00 GMT"}},
                                      "moved"};
    });
    auto answers = std::make_shared<Answers>(
        std::vector<std::function<sample::ScriptedAnswer(const sample::ScriptedRequest&)>>{
            [&](auto&) {
                return Cut(Audio(body, {{"ETag", "\"the-file\""}}), half);
            },
            [&](const sample::ScriptedRequest& request) {
                return request.ifRange == "\"the-file\"" ? RestOf(body, request)
                                                         : Audio(body, {{"ETag", "\"the-file\""}});
            }});
    Service().SetAnswer("/m/", [answers](const auto& request) { return (*answers)(request); });

    const FileReport report = Save().report;
    EXPECT_EQ(report.outcome, Outcome::Saved) << report.detail;
    EXPECT_TRUE(Contents(file) == body);
    const auto asked = answers->Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].ifRange, "\"the-file\"");
    EXPECT_EQ(asked[1].range, "bytes=" + std::to_string(half) + "-");
}

}  // namespace
}  // namespace brelloq::download
