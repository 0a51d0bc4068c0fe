// Every endpoint under every fault, end to end: what the user sees, and that it ends.
//
//   homepage       a fetch: the status texts, the list, the button
//   song-list page a fetch of a one-page singer whose first page is hit
//   play-url       "copy address" on an audio row: status text and clipboard
//   play page      a preview and a copy: the player and the clipboard
//
// Each case prints a row of the table in docs/RELIABILITY.md, with its time.

#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/core.h"
#include "songlist/row_actions.h"
#include "support/limits.h"
#include "support/recording_window.h"
#include "support/sample_service_env.h"
#include "text/charset.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using sample::Fault;
using testing::Service;
using Events = std::vector<std::string>;

// The four requests that can be troubled, each with its own user-visible outcome checked in
// UserSeesAClearOutcome.
enum class Endpoint { Homepage, SongPage, PlayUrl, PlayPage };
// AllCases walks these as integers from 0 to RedirectLoop, so the order counts: a new trouble must
// stay inside that range or it is never tested.
enum class Trouble {
    Refused,
    Hang,
    Trickle,
    ResetMidBody,
    Http500,
    Oversized,
    Garbage,
    RedirectToFile,
    RedirectToOtherScheme,
    RedirectLoop,
};

struct Case {
    Endpoint endpoint;
    Trouble trouble;
};

// The texts fill the printed table row and, through CaseName, the test names. The empty string
// after the switch covers values outside the enum.
const char* Name(Endpoint endpoint) {
    switch (endpoint) {
        case Endpoint::Homepage:
            return "homepage";
        case Endpoint::SongPage:
            return "song-list page";
        case Endpoint::PlayUrl:
            return "play-url answer";
        case Endpoint::PlayPage:
            return "play page";
    }
    return "";
}

const char* Name(Trouble trouble) {
    switch (trouble) {
        case Trouble::Refused:
            return "refused";
        case Trouble::Hang:
            return "hang";
        case Trouble::Trickle:
            return "trickle";
        case Trouble::ResetMidBody:
            return "reset mid-body";
        case Trouble::Http500:
            return "HTTP 500 with a body";
        case Trouble::Oversized:
            return "body over the cap";
        case Trouble::Garbage:
            return "garbage, invalid UTF-8";
        case Trouble::RedirectToFile:
            return "redirect to file://";
        case Trouble::RedirectToOtherScheme:
            return "redirect to ftp://";
        case Trouble::RedirectLoop:
            return "redirect loop";
    }
    return "";
}

// The service path whose answer the trouble replaces. Arrange hands it to SetFault or SetRedirect,
// and a redirect loop points it at itself.
std::string PathOf(Endpoint endpoint) {
    switch (endpoint) {
        case Endpoint::Homepage:
            return "/u/48151623";
        case Endpoint::SongPage:
            return "/member/personcenter/loadmore.php?pageNum=0&";
        case Endpoint::PlayUrl:
            return "/member/personcenter/loadplayurl.php";
        case Endpoint::PlayPage:
            return "/s/";
    }
    return "";
}

// A loopback port that nobody listens on.
int ClosedPort() {
    // Binding to port 0 lets the system pick a free loopback port, and getsockname reads which one
    // it picked. The socket is closed without ever listening, so connecting to that port is
    // refused.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// Each instance is one (endpoint, trouble) pair from AllCases, run against the shared sample
// service.
class FaultMatrix : public testing::SampleServiceTest, public ::testing::WithParamInterface<Case> {
  protected:
    // Sets the trouble up, on the service or in the client's options.
    CurlHttpClient::Options Arrange() {
        auto options = testing::ClientOptions();
        const auto [endpoint, trouble] = GetParam();
        const std::string path = PathOf(endpoint);
        switch (trouble) {
            case Trouble::Refused: {
                // A refusal is placed so only the request under test meets it. The homepage's
                // https mapping is changed, or the play page is redirected to the closed port, or
                // the plain-HTTP mapping is changed, which also refuses every song-list page and
                // play-url request.
                const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
                if (endpoint == Endpoint::Homepage) {
                    options.connectTo[1] = "changba.com:443:" + closed;  // the https mapping
                } else if (endpoint == Endpoint::PlayPage) {
                    Service().SetRedirect(path, "http://" + closed + "/s/1");
                } else {  // every plain request: the whole walk, or the play-url request
                    options.connectTo[0] = "changba.com:80:" + closed;
                }
                break;
            }
            case Trouble::Hang:
                Service().SetFault(path, Fault::Hang);
                break;
            case Trouble::Trickle:
                Service().SetFault(path, Fault::Trickle);
                break;
            case Trouble::ResetMidBody:
                Service().SetFault(path, Fault::ResetMidBody);
                break;
            case Trouble::Http500:
                Service().SetFault(path, Fault::Http500);
                break;
            case Trouble::Oversized:
                Service().SetFault(path, Fault::Oversized);
                break;
            case Trouble::Garbage:
                Service().SetFault(path, Fault::Garbage);
                break;
            case Trouble::RedirectToFile:
                Service().SetRedirect(path, "file:///etc/passwd");
                break;
            case Trouble::RedirectToOtherScheme:
                Service().SetRedirect(path, "ftp://changba.com/x");
                break;
            case Trouble::RedirectLoop:
                // A redirect to the same path answers every hop with another redirect.
                Service().SetRedirect(path, path);
                break;
        }
        return options;
    }

    // Of the ten troubles, only a trickle still delivers the whole answer, so it expects the
    // healthy outcome. Every other trouble expects the failure texts.
    bool Succeeds() const { return GetParam().trouble == Trouble::Trickle; }
};

TEST_P(FaultMatrix, UserSeesAClearOutcome) {
    testing::EventLog log;
    testing::RecordingWindow window(log);
    testing::FakeClock clock(log);
    testing::LoggingClipboard clipboard(log);
    testing::LoggingPlayer player(log);
    testing::LoggingMessageBox messages(log);
    // One window, clock and log serve both phases. The rows and selection the first phase leaves
    // stay in the window for the second.
    const Endpoint endpoint = GetParam().endpoint;

    // The song list is fetched before the trouble starts, except when it is the subject.
    auto healthy = testing::ClientOptions();
    // With healthy options the homepage is fetched and row 0 selected, because the play endpoints
    // act on a listed row. Shutdown and log.Clear then leave only the troubled phase's events to
    // check.
    Core before(window, healthy, &clock);
    if (endpoint == Endpoint::PlayUrl || endpoint == Endpoint::PlayPage) {
        window.SetAddress(Gb("http://changba.com/u/48151623"));
        OnFetchClicked(before.Pipeline());
        EXPECT_TRUE(before.Pipeline().gate.WaitUntilIdle(testing::kWorkLimit))
            << "the work did not end within a minute";
        ASSERT_EQ(window.Rows().size(), 7u);
        window.Select(0);
    }
    before.Shutdown();
    log.Clear();

    // A fresh Core, built with the troubled options, does the work under test. RowActions reaches
    // the HTTP client, clock and workers through it.
    Core core(window, Arrange(), &clock);
    RowActions actions{RowActions::Parts{.window = window,
                                         .notices = core.Notices(),
                                         .http = core.Http(),
                                         .clock = core.GetClock(),
                                         .workers = core.GetWorkers(),
                                         .clipboard = clipboard,
                                         .player = player,
                                         .messages = messages}};
    // Timing starts here, so the healthy fetch of the first phase is not counted in the bound or
    // the printed row.
    const auto start = std::chrono::steady_clock::now();
    switch (endpoint) {
        case Endpoint::Homepage:
        case Endpoint::SongPage:
            window.SetAddress(Gb("http://changba.com/u/48151623"));
            OnFetchClicked(core.Pipeline());
            EXPECT_TRUE(core.Pipeline().gate.WaitUntilIdle(testing::kWorkLimit))
                << "the work did not end within a minute";
            break;
        case Endpoint::PlayUrl:
            OnCopyAddressChosen(actions);
            break;
        case Endpoint::PlayPage:
            // The preview runs on the workers and must finish first. Only then is the copy
            // started, so both requests of the play page are exercised in turn.
            OnListDoubleClicked(actions);
            EXPECT_TRUE(core.GetWorkers().WaitUntilIdle(testing::kWorkLimit))
                << "the work did not end within a minute";
            OnCopyAddressChosen(actions);
            break;
    }
    // This also covers the copy's work, which OnCopyAddressChosen leaves running on the workers.
    EXPECT_TRUE(core.GetWorkers().WaitUntilIdle(testing::kWorkLimit))
        << "the work did not end within a minute";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    const Events events = log.Events();

    // The events expected when the trouble is survived: the sample recording reaching the player
    // and the clipboard.
    const std::string media = "player http://changba.com/media/900010001.mp3";
    const std::string copied = "clipboard http://changba.com/media/900010001.mp3";
    switch (endpoint) {
        case Endpoint::Homepage:
            // A trickle lists all 7 rows with no status text. Every other trouble shows the two
            // status texts and an empty list. In both cases the button is enabled again.
            if (Succeeds()) {
                EXPECT_EQ(window.Rows().size(), 7u);
                EXPECT_EQ(log.Matching("status"), Events{});
            } else {
                EXPECT_EQ(log.Matching("status"),
                          (Events{"status 没有该用户", "status 右键即可复制信息"}));
                EXPECT_TRUE(window.Rows().empty());
            }
            EXPECT_TRUE(window.ButtonEnabled());
            break;
        case Endpoint::SongPage:
            // A page that fails is an empty page; the walk goes on, lists what it finds, and
            // says the list may be incomplete. Garbage is an answer, not a failure: a page
            // that holds no song.
            EXPECT_EQ(window.Rows().size(), Succeeds() ? 7u : 0u);
            EXPECT_EQ(log.Matching("status"),
                      Succeeds() || GetParam().trouble == Trouble::Garbage
                          ? Events{}
                          : (Events{"status 列表可能不完整", "status 右键即可复制信息"}));
            EXPECT_TRUE(window.ButtonEnabled());
            EXPECT_EQ(window.Caption(), "点击获取下载地址");
            break;
        case Endpoint::PlayUrl:
            if (Succeeds()) {
                EXPECT_EQ(log.Matching("clipboard"), Events{copied});
                EXPECT_EQ(log.Matching("status"),
                          (Events{"status 地址复制成功", "status Quennor论坛"}));
            } else {
                EXPECT_EQ(log.Matching("clipboard"), Events{}) << "the clipboard is left alone";
                EXPECT_EQ(log.Matching("status"),
                          (Events{"status 地址复制失败", "status Quennor论坛"}));
            }
            break;
        case Endpoint::PlayPage:
            // A failed preview still gives the player an event, with an empty address ("player "),
            // and the clipboard is left untouched.
            EXPECT_EQ(log.Matching("player"), Events{Succeeds() ? media : "player "});
            EXPECT_EQ(log.Matching("clipboard"), Succeeds() ? Events{copied} : Events{});
            break;
    }
    // The 20 s bound is checked from the start of the troubled phase; hangs must be cut by the
    // client's own limits.
    EXPECT_LT(took, 20s) << "bounded time";
    // For example "| homepage | hang | 1234 ms |".
    std::printf("| %s | %s | %lld ms |\n", Name(endpoint), Name(GetParam().trouble),
                static_cast<long long>(took.count()));
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (Endpoint endpoint :
         {Endpoint::Homepage, Endpoint::SongPage, Endpoint::PlayUrl, Endpoint::PlayPage}) {
        // 4 endpoints times 10 troubles, RedirectLoop being the last, gives 40 cases.
        for (int trouble = 0; trouble <= static_cast<int>(Trouble::RedirectLoop); ++trouble) {
            cases.push_back({endpoint, static_cast<Trouble>(trouble)});
        }
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = std::string(Name(info.param.endpoint)) + "_" + Name(info.param.trouble);
    for (char& c : name) {
        // gtest names allow only letters, digits and underscores, so "song-list page" with "reset
        // mid-body" becomes "song_list_page_reset_mid_body".
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(AllEndpoints, FaultMatrix, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace brelloq
