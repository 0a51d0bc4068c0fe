// Play address resolution against the sample service.

#include "service/play_address.h"

#include <algorithm>
#include <future>

#include <gtest/gtest.h>

#include "support/sample_service_env.h"
#include "text/charset.h"

namespace brelloq {
namespace {

using sample::Fault;
using testing::Service;

// Queried with wid set to the work id; its answer names the play page.
constexpr char kPlayUrlPath[] = "/member/personcenter/loadplayurl.php";

class PlayAddressTest : public testing::SampleServiceTest {
  protected:
    // One client shared by every call in a test, including the seven threads in ManyThreadsAtOnce.
    CurlHttpClient http{testing::ClientOptions()};
};

TEST_F(PlayAddressTest, ResolvesAWorkToItsAudio) {
    // Two steps: the play-url lookup, then the play page, whose .mp3 address comes back.
    EXPECT_EQ(ResolvePlayAddress(http, "900010001"), "http://changba.com/media/900010001.mp3");
    EXPECT_EQ(Service().RequestCount(kPlayUrlPath), 1);
    EXPECT_EQ(Service().RequestCount("/s/900010001"), 1) << "the play page, cut at its first '?'";
}

TEST_F(PlayAddressTest, NothingFound) {
    EXPECT_EQ(ResolvePlayAddress(http, "999999999"), "") << "unknown work";
    EXPECT_EQ(ResolvePlayAddress(http, ""), "") << "empty work id";
    // Two lookups and no play page: an unknown work stops after the first step. An empty id is
    // still sent, as an empty wid.
    EXPECT_EQ(Service().RequestCount(kPlayUrlPath), 2);
    EXPECT_EQ(Service().Requests().back(), std::string(kPlayUrlPath) + "?wid=");
}

TEST_F(PlayAddressTest, IdsCannotReshapeTheRequest) {
    // Ids carrying &, #, a space, CR LF or slashes must each stay one query value and resolve to
    // nothing.
    for (const char* id : {"1&wid=900010001", "900010001#x", "a b", "\r\nHost: x", "../../u/1"}) {
        Service().ResetCounters();
        EXPECT_EQ(ResolvePlayAddress(http, id), "") << id;
        ASSERT_EQ(Service().Requests().size(), 1u) << id;
        // sizeof counts the terminating NUL, hence the -1; the rest starts at the '?'.
        const std::string query = Service().Requests()[0].substr(sizeof kPlayUrlPath - 1);
        // Starting at 1 skips the '?'. An encoded id carries none of these characters.
        EXPECT_EQ(query.find_first_of("&# \r\n/", 1), std::string::npos) << query;
    }
}

TEST_F(PlayAddressTest, FaultsGiveNothing) {
    struct Case {
        const char* name;
        std::string path;
        Fault fault;
    };
    // Faults at either step, including a play page that never answers, must all end in an empty
    // result.
    const Case cases[] = {
        {"play-url answer fails", kPlayUrlPath, Fault::Http500},
        {"play-url answer is garbage", kPlayUrlPath, Fault::Garbage},
        {"play-url answer breaks off", kPlayUrlPath, Fault::ResetMidBody},
        {"play page fails", "/s/", Fault::Http500},
        {"play page is garbage", "/s/", Fault::Garbage},
        {"play page never comes", "/s/", Fault::Hang},
    };
    for (const auto& c : cases) {
        Service().ClearFaults();
        Service().SetFault(c.path, c.fault);
        EXPECT_EQ(ResolvePlayAddress(http, "900010002"), "") << c.name;
    }
}

// For saving, how the resolution ended is a value: a busy service, a lost connection and a
// server error are told apart from a recording without audio.
TEST_F(PlayAddressTest, ForSavingTheResolutionSaysWhy) {
    using Kind = PlayResolution::Kind;
    struct Case {
        const char* name;
        std::string path;
        Fault fault;
        Kind kind;
        std::string reason;
        bool transient;
    };
    // The found case sets no fault on a path nothing uses, so the service answers normally.
    const Case cases[] = {
        {"found", "/nothing", Fault::None, Kind::Found, "", false},
        {"play-url busy", kPlayUrlPath, Fault::TooManyRequests, Kind::Busy,
         "the service is busy (HTTP 429) at its play-url", true},
        {"play page unavailable", "/s/", Fault::ServiceUnavailable, Kind::Busy,
         "the service is busy (HTTP 503) at its play page", true},
        {"play-url fails", kPlayUrlPath, Fault::Http500, Kind::HttpError,
         "HTTP 500 at its play-url", true},
        {"play page closed", "/s/", Fault::CloseImmediately, Kind::Unreachable,
         "no answer at its play page: ", true},
        {"play-url garbage", kPlayUrlPath, Fault::Garbage, Kind::NoPlayPage,
         "the service names no play page for it", false},
        {"play page garbage", "/s/", Fault::Garbage, Kind::NoAddress,
         "no audio address on its play page", false},
    };
    for (const auto& c : cases) {
        Service().ClearFaults();
        Service().SetFault(c.path, c.fault);
        const PlayResolution found = ResolvePlay(http, "900010002");
        EXPECT_EQ(found.kind, c.kind) << c.name;
        // A prefix check, since the unreachable reason goes on with the client's own error text.
        // For found the expected reason is empty, so nothing is compared.
        EXPECT_EQ(found.Reason().substr(0, c.reason.size()), c.reason) << c.name;
        // Transient for busy answers, HTTP errors and lost connections; not transient when an
        // answer arrived but lacked what was needed.
        EXPECT_EQ(found.Transient(), c.transient) << c.name;
        EXPECT_EQ(found.address.empty(), c.kind != Kind::Found) << c.name;
    }
}

// Whatever a play page names, only a web address comes back: a page cannot hand the player
// a network share (which would send the user's credentials to its host) or a local file.
TEST_F(PlayAddressTest, OnlyWebAddressesComeBack) {
    struct Case {
        const char* name;
        std::string media;  // what the play page names
        bool kept;
    };
    const Case cases[] = {
        {"http", "http://changba.com/media/1.mp3", true},
        {"https on another host", "https://cdn.example/a/1.mp3", true},
        {"scheme in capitals", "HTTPS://changba.com/media/1.mp3", true},
        {"a port and a query", "http://127.0.0.1:8080/m.php?id=1&f=.mp3", true},
        {"a share", R"(\\127.0.0.1\share\1.mp3)", false},
        {"a share by its long name", R"(\\?\UNC\127.0.0.1\share\1.mp3)", false},
        {"a share with slashes", "//127.0.0.1/share/1.mp3", false},
        {"a file address", "file:///C:/Users/Public/Music/1.mp3", false},
        {"a file address on a host", "file://127.0.0.1/share/1.mp3", false},
        {"a file address in capitals", "FILE:///etc/1.mp3", false},
        {"a drive path", R"(C:\Users\Public\1.mp3)", false},
        {"a drive path with slashes", "C:/Users/Public/1.mp3", false},
        {"a relative path", "media/1.mp3", false},
        {"another scheme", "smb://127.0.0.1/share/1.mp3", false},
        {"a streaming scheme", "mms://changba.com/1.mp3", false},
        {"ftp", "ftp://changba.com/1.mp3", false},
        {"http without a host", "http:///share/1.mp3", false},
        {"http with backslashes", R"(http:\\127.0.0.1\share\1.mp3)", false},
        {"http before a share", R"(http://\\127.0.0.1\share\1.mp3)", false},
        {"http with a space", "http://changba.com/a b.mp3", false},
        {"http with a line break", "http://changba.com/a\nb.mp3", false},
    };
    for (const auto& c : cases) {
        Service().ClearFaults();
        // Every media string ends in .mp3 and sits after the var a=" marker, so extraction finds
        // it and only the web-address check decides.
        const std::string page = "<script>var a=\"" + c.media + "\";</script>";
        // Replaces the fixture's play page for this work; the page is captured by value so it
        // outlives the loop pass.
        Service().SetAnswer("/s/900010002", [page](const sample::ScriptedRequest&) {
            return sample::ScriptedAnswer{200, {}, page};
        });
        // Kept addresses come back unchanged, capital letters included.
        EXPECT_EQ(ResolvePlayAddress(http, "900010002"), c.kept ? c.media : "") << c.name;
    }
}

TEST_F(PlayAddressTest, ManyThreadsAtOnce) {
    std::vector<std::future<Text>> resolutions;
    // Seven resolutions at once through the one client; each must get its own work's address back.
    for (int i = 1; i <= 7; ++i) {
        resolutions.push_back(std::async(std::launch::async, [this, i] {
            return ResolvePlayAddress(http, "90001000" + std::to_string(i));
        }));
    }
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(resolutions[static_cast<std::size_t>(i - 1)].get(),
                  "http://changba.com/media/90001000" + std::to_string(i) + ".mp3");
    }
}

}  // namespace
}  // namespace brelloq
