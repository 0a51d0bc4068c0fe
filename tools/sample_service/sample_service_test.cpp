// The sample service seen from a libcurl client on loopback: its pages, its fixtures, its
// audio and byte ranges, keep-alive, its faults, redirects and delays, and a prompt stop.

#include "sample_service.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "sample_mp3.h"

namespace brelloq::sample {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The tail of the homepage title that a known singer's page carries; the unknown-user and
// no-marker cases check for it.
constexpr std::string_view kTitleText = "个人主页- 唱吧，最时尚的手机KTV";
// The homepage of the one-page.json singer, whose seven works fit on page 0.
const std::string kHome = "http://changba.com/u/48151623";
const std::string kLoadMore = "http://changba.com/member/personcenter/loadmore.php";
const std::string kPlayUrl = "http://changba.com/member/personcenter/loadplayurl.php?wid=";

const std::string kFixedWork = "930000200";  // 100000 bytes of audio

// Page(2, "48151623") gives kLoadMore + "?pageNum=2&type=0&userid=48151623"; userId is pasted as
// given, so callers percent-encode odd bytes themselves.
std::string Page(int n, const std::string& userId) {
    return kLoadMore + "?pageNum=" + std::to_string(n) + "&type=0&userid=" + userId;
}

// Filled by Client::Get after each transfer; announcedLength stays -1 when the answer gave no
// Content-Length, and a header string stays empty when the header is absent.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string contentType;
    std::string location;
    std::string contentRange;
    std::string acceptRanges;
    std::string retryAfter;
    curl_off_t announcedLength = -1;
    int pieces = 0;  // calls of the write callback
    std::chrono::milliseconds elapsed{};
};

// curl_global_init must run once before any easy handle; as a registered environment it runs
// before the first test and cleans up after the last.
struct CurlEnvironment : testing::Environment {
    void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void TearDown() override { curl_global_cleanup(); }
};
// Registered during static initialisation; gtest takes ownership of the environment.
[[maybe_unused]] testing::Environment* const kCurl =
    testing::AddGlobalTestEnvironment(new CurlEnvironment);

// One easy handle, so its requests share a connection when the service keeps it open.
class Client {
  public:
    // The connect-to strings are copied into the slist and the CA path into caFile_, so the client
    // does not depend on the service's strings afterwards.
    explicit Client(const SampleService& service) : caFile_(service.CaFile()) {
        for (const std::string& mapping : service.ConnectTo()) {
            connectTo_ = curl_slist_append(connectTo_, mapping.c_str());
        }
    }
    // The handle goes first, then the list it pointed at through CURLOPT_CONNECT_TO.
    ~Client() {
        curl_easy_cleanup(curl_);
        curl_slist_free_all(connectTo_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The handle keeps its options between transfers, so each call sets them all again, except the
    // range and HEAD flags that Ask manages; followRedirects 0 leaves redirects unfollowed, and n
    // > 0 follows at most n.
    Fetched Get(const std::string& url, std::chrono::milliseconds timeout = 5s, bool trustCa = true,
                long followRedirects = 0) {
        Fetched got;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_CONNECT_TO, connectTo_);
        // Without the CA file libcurl falls back to its default trust store, against which the
        // self-signed certificate fails verification.
        curl_easy_setopt(curl_, CURLOPT_CAINFO, trustCa ? caFile_.c_str() : nullptr);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, followRedirects > 0 ? 1L : 0L);
        // With 5, the first request and five followed redirects make six requests before the sixth
        // redirect answer ends the transfer with CURLE_TOO_MANY_REDIRECTS.
        curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, followRedirects);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &got);
        // The unary plus turns the captureless lambda into the plain function pointer the variadic
        // setopt needs; returning n tells libcurl every byte was taken.
        curl_easy_setopt(
            curl_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* to) {
                auto& fetched = *static_cast<Fetched*>(to);
                fetched.body.append(data, n);
                ++fetched.pieces;
                return n;
            });
        const auto start = Clock::now();
        got.code = curl_easy_perform(curl_);
        // elapsed covers connecting, TLS, any delay on the service and the whole body.
        got.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &got.status);
        curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &got.announcedLength);
        if (char* type = nullptr;
            curl_easy_getinfo(curl_, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
            got.contentType = type;
        }
        // Looks up the first instance of the header in the answer to the last request (request
        // -1), or gives an empty string.
        const auto header = [&](const char* name) {
            curl_header* found = nullptr;
            return curl_easy_header(curl_, name, 0, CURLH_HEADER, -1, &found) == CURLHE_OK
                       ? std::string(found->value)
                       : std::string();
        };
        got.location = header("Location");
        got.contentRange = header("Content-Range");
        got.acceptRanges = header("Accept-Ranges");
        got.retryAfter = header("Retry-After");
        return got;
    }

    // A GET with "Range: bytes=<range>" (none when empty), or a HEAD.
    Fetched Ask(const std::string& url, const std::string& range, bool head = false) {
        // Set for this one transfer and reset afterwards, since Get does not touch these two
        // options and a later Get on the same handle would inherit them.
        curl_easy_setopt(curl_, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOBODY, head ? 1L : 0L);
        Fetched got = Get(url);
        curl_easy_setopt(curl_, CURLOPT_RANGE, nullptr);
        curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
        return got;
    }

  private:
    // Created when the Client is built; all its requests reuse this handle and so its connection
    // cache.
    CURL* curl_ = curl_easy_init();
    curl_slist* connectTo_ = nullptr;
    std::string caFile_;
};

// A fresh Client per call, so each GetOnce opens a new connection.
Fetched GetOnce(const SampleService& service, const std::string& url,
                std::chrono::milliseconds timeout = 5s) {
    return Client(service).Get(url, timeout);
}

// Checks lead and continuation bytes only: bytes 0x80 to 0xC1 and 0xF5 and up never start a
// sequence, each following byte must match 10xxxxxx, and a sequence cut off by the end fails;
// "\xFF" gives length 0 and false.
bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80                   ? 1
                           : lead >= 0xC2 && lead < 0xE0 ? 2
                           : lead >= 0xE0 && lead < 0xF0 ? 3
                           : lead >= 0xF0 && lead < 0xF5 ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Polls every 5 ms until the condition holds or the limit passes; on failure the final ASSERT ends
// only this helper, so the caller goes on.
void WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto deadline = Clock::now() + limit;
    while (!condition() && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(condition()) << "condition not met within " << limit.count() << " ms";
}

// One service per test process, with the repository's fixtures and one more singer whose
// user id holds awkward bytes and who has a work of 100000 bytes of audio.
class SampleServiceTest : public testing::Test {
  protected:
    // Built once for every test of the suite. The extra singer's userId holds a quote, a control
    // byte and a byte that is not UTF-8, and its second work has a fixed size of 100000.
    static void SetUpTestSuite() {
        service_ = new SampleService();
        service_->LoadFixtures(BRELLOQ_FIXTURES_DIR);
        service_->AddSinger(
            {.id = "30000001",
             .userId = "a'b\x01\xFF",
             .nickname = "怪号",
             .works = {RealisticWork(5000),
                       {.workId = kFixedWork, .songName = "十万字节", .mediaSize = 100000}}});
        service_->Start();
    }
    // Deleting the service stops it and removes its certificate file.
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    // The service is shared, so every test's rules and counters are cleared after it to keep them
    // from reaching the next test.
    void TearDown() override {
        service_->ClearFaults();
        service_->ResetCounters();
    }
    static SampleService* service_;
};
SampleService* SampleServiceTest::service_ = nullptr;

// --- Pages -------------------------------------------------------------------------------

struct PageCase {
    const char* name;
    std::string url;
    long status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::vector<std::string> contains = {};
    std::vector<std::string> lacks = {};
    std::optional<std::string> body = {};  // the whole body, when given
    std::string once = {};                 // appears exactly once, and no ".mp3" comes before it
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const PageCase& c, std::ostream* out) {
    *out << c.name;
}

class Pages : public SampleServiceTest, public testing::WithParamInterface<PageCase> {};

// Each case fetches its URL on a fresh connection and checks the status, the content type, texts
// that must or must not appear and, when given, the whole body.
TEST_P(Pages, AnswerLikeTheService) {
    const PageCase& c = GetParam();
    const Fetched got = GetOnce(*service_, c.url);
    ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.contentType, c.contentType);
    for (const std::string& text : c.contains) {
        EXPECT_NE(got.body.find(text), std::string::npos) << "missing: " << text;
    }
    for (const std::string& text : c.lacks) {
        EXPECT_EQ(got.body.find(text), std::string::npos) << "unexpected: " << text;
    }
    if (c.body) {
        EXPECT_EQ(got.body, *c.body);
    }
    // The once text holds ".mp3" itself, so the first ".mp3" in the body lies after its start only
    // when no ".mp3" comes earlier; the body must also exceed 2000 bytes.
    if (!c.once.empty()) {
        const std::size_t at = got.body.find(c.once);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(got.body.find(c.once, at + 1), std::string::npos);
        EXPECT_GT(got.body.find(".mp3"), at);
        EXPECT_GT(got.body.size(), 2000u);
    }
}

// The title that the homepage of singer 48151623 carries.
const std::string kTitle = "小雨同学的个人主页- 唱吧，最时尚的手机KTV";

// Page 1 of singer 48151623 is past the last, since seven works fit on page 0 of 20. "a%27b%01%FF"
// is the extra singer's user id percent-encoded, and its page is not "[]". A non-number or
// negative pageNum and an unknown user all get "[]". An unknown or empty play id gives an empty
// text/plain body, and "sample" serves the recording itself.
INSTANTIATE_TEST_SUITE_P(
    SampleService, Pages,
    testing::Values(
        PageCase{.name = "HomepageOverHttps",
                 .url = "https://changba.com/u/48151623",
                 .contains = {"<title>" + kTitle + "</title>", "\n    var userid = '48151623';\n"}},
        PageCase{.name = "HomepageOverHttp",
                 .url = kHome,
                 .contains = {kTitle, "var userid = '48151623';"}},
        PageCase{.name = "HomepageShortUserId",
                 .url = "http://changba.com/u/20000007",
                 .contains = {"var userid = '4815';"}},
        PageCase{.name = "HomepageLongUserId",
                 .url = "http://changba.com/u/20000008",
                 .contains = {"var userid = '201905062114';"}},
        PageCase{.name = "HomepageUserIdBytes",
                 .url = "http://changba.com/u/30000001",
                 .contains = {"var userid = 'a'b\x01\xFF';"}},
        PageCase{.name = "HomepageWithoutMarker",
                 .url = "http://changba.com/u/20000009",
                 .contains = {std::string(kTitleText)},
                 .lacks = {"userid = '"}},
        PageCase{.name = "HomepageUnknown",
                 .url = "http://changba.com/u/99999999",
                 .contains = {"不存在"},
                 .lacks = {std::string(kTitleText), "userid = '"}},
        PageCase{.name = "FirstSongPage",
                 .url = Page(0, "48151623"),
                 .contains = {R"([{"workid":"900010001","songname":"\u6674\u5929")",
                              R"("ismv":"style='display:none'")", R"("workid":"900010007")"}},
        PageCase{.name = "PastLastSongPage", .url = Page(1, "48151623"), .body = "[]"},
        PageCase{.name = "SongPageUnknownUser", .url = Page(0, "11111111"), .body = "[]"},
        PageCase{.name = "SongPageUserIdBytes", .url = Page(0, "a%27b%01%FF"), .lacks = {"[]"}},
        PageCase{.name = "SongPageNotANumber",
                 .url = kLoadMore + "?pageNum=x&type=0&userid=48151623",
                 .body = "[]"},
        PageCase{.name = "SongPageNegative", .url = Page(-1, "48151623"), .body = "[]"},
        PageCase{.name = "PlayUrl",
                 .url = kPlayUrl + "900010001",
                 .contentType = "text/plain; charset=utf-8",
                 .contains = {"http://changba.com/s/900010001?&code=", "&from=pc"}},
        PageCase{.name = "PlayUrlUnknown",
                 .url = kPlayUrl + "123",
                 .contentType = "text/plain; charset=utf-8",
                 .body = ""},
        PageCase{.name = "PlayUrlEmpty",
                 .url = kPlayUrl,
                 .contentType = "text/plain; charset=utf-8",
                 .body = ""},
        PageCase{.name = "PlayPage",
                 .url = "http://changba.com/s/900010001",
                 .contains = {"<script", "晴天"},
                 .once = R"(var a="http://changba.com/media/900010001.mp3";)"},
        PageCase{.name = "PlayPageNameTrap",
                 .url = "http://changba.com/s/900060004",
                 .contains = {"a&quot;b"},
                 .once = R"(var a="http://changba.com/media/900060004.mp3";)"},
        PageCase{.name = "PlayPageUnknown",
                 .url = "http://changba.com/s/123",
                 .lacks = {"var a=", ".mp3"}},
        PageCase{.name = "MediaTheRecordingItself",
                 .url = "http://changba.com/media/sample.mp3",
                 .contentType = "audio/mpeg",
                 .body = std::string(SampleMp3())},
        PageCase{.name = "MediaUnknown", .url = "http://changba.com/media/123.mp3", .status = 404},
        PageCase{.name = "Elsewhere", .url = "http://changba.com/index.php", .status = 404}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Fixtures, walked like the program walks them ----------------------------------------

struct FixtureCase {
    // A fixture file, the homepage id it must hold and the number of works it must list.
    const char* file;
    const char* id;
    std::size_t works;
};

// Walks song pages the way the program does, until the first empty array; with 20 per page that
// takes ceil(works / 20) + 1 requests, so 0 works take 1, 60 take 4 and 2020 take 102. The
// 200-page cap stops a walk that never ends.
TEST_F(SampleServiceTest, FixturesWalkToTheirWorks) {
    const FixtureCase cases[] = {
        {"no-works.json", "20000001", 0},     {"one-page.json", "48151623", 7},
        {"three-pages.json", "20000003", 60}, {"many-pages.json", "20000004", 2020},
        {"video-works.json", "20000005", 6},  {"name-traps.json", "20000006", 11},
        {"short-userid.json", "20000007", 3}, {"long-userid.json", "20000008", 3},
        {"no-marker.json", "20000009", 2},    {"download-names.json", "20000002", 31},
        {"throughput.json", "20000010", 200},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Read straight from the file, so the expected works come from the fixture itself, not
        // from the service.
        const Singer expected = ReadSingerFile(std::string(BRELLOQ_FIXTURES_DIR) + "/" + c.file);
        ASSERT_EQ(expected.works.size(), c.works);
        ASSERT_EQ(expected.id, c.id);
        Client client(*service_);
        // The same rule Singer::userId follows: empty means the homepage id.
        const std::string userId = expected.userId.empty() ? expected.id : expected.userId;
        std::vector<nlohmann::json> records;
        int requests = 0;
        for (int page = 0; page < 200; ++page) {
            const Fetched got = client.Get(Page(page, userId));
            ++requests;
            ASSERT_EQ(got.code, CURLE_OK);
            const auto array = nlohmann::json::parse(got.body);
            if (array.empty()) {
                break;
            }
            records.insert(records.end(), array.begin(), array.end());
        }
        // (c.works + 19) / 20 rounds up: 7 works give 1 full page plus the empty one, 2 requests.
        EXPECT_EQ(requests, static_cast<int>(c.works + 19) / 20 + 1);
        ASSERT_EQ(records.size(), c.works);
        for (std::size_t i = 0; i < c.works; ++i) {
            const Work& work = expected.works[i];
            EXPECT_EQ(records[i]["songname"], work.songName) << i;
            // A work without a work id lists no "workid" key at all.
            EXPECT_EQ(records[i].contains("workid"), work.hasWorkId) << i;
            EXPECT_EQ(records[i]["ismv"],
                      work.video ? "style='display:inline'" : "style='display:none'")
                << i;
            // Only works whose size the fixture fixes are checked here; the others get a derived
            // size.
            if (work.mediaSize) {
                EXPECT_EQ(service_->MediaSize(work.workId), *work.mediaSize) << i;
            }
        }
    }
}

// Checks what download-names.json must hold: each listed character in some name, exact counts of
// repeated and empty names, every reserved device name, a name over 300 bytes and a video. Also
// checks that each throughput.json work is audio of exactly 1 MiB.
TEST_F(SampleServiceTest, DownloadFixturesHoldWhatTheyPromise) {
    const Singer names = ReadSingerFile(std::string(BRELLOQ_FIXTURES_DIR) + "/download-names.json");
    std::multiset<std::string> seen;
    // Each name found among the works is erased, and the set must end up empty, so every one of
    // these names must appear.
    std::set<std::string> reserved{"CON", "nul", "Com1", "LPT9", "con.txt"};
    std::size_t longest = 0;
    bool video = false;
    for (const Work& work : names.works) {
        seen.insert(work.songName);
        reserved.erase(work.songName);
        longest = std::max(longest, work.songName.size());
        video = video || work.video;
        // Every size is fixed and lies between 2000 and 100000 bytes.
        ASSERT_TRUE(work.mediaSize);
        EXPECT_GE(*work.mediaSize, 2000u);
        EXPECT_LE(*work.mediaSize, 100000u);
    }
    // The tab is in the list too; a string_view over the literal stops before its terminating NUL.
    for (char c : std::string_view("\\/:*?\"<>|\t")) {
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                [c](const std::string& name) { return name.find(c) != name.npos; }))
            << "no name holds '" << c << "'";
    }
    // Exact counts: one empty name, two of each repeated title, and one each of the two "后来" names
    // that differ only in trailing dots or spaces.
    const struct {
        const char* name;
        std::size_t times;
    } counted[] = {{"", 1}, {"晴天", 2}, {"Love Story", 2}, {"后来...", 1}, {"后来   ", 1}};
    for (const auto& c : counted) {
        EXPECT_EQ(seen.count(c.name), c.times) << c.name;
    }
    EXPECT_TRUE(reserved.empty());
    EXPECT_GT(longest, 300u);
    EXPECT_TRUE(video);

    const Singer bulk = ReadSingerFile(std::string(BRELLOQ_FIXTURES_DIR) + "/throughput.json");
    ASSERT_EQ(bulk.works.size(), 200u);
    for (const Work& work : bulk.works) {
        EXPECT_FALSE(work.video) << work.workId;
        EXPECT_EQ(service_->MediaSize(work.workId), 1u << 20) << work.workId;
    }
}

// --- Audio -------------------------------------------------------------------------------

TEST(MediaBody, IsTheRecordingThenFramesThatNameTheirPlace) {
    const std::string_view recording = SampleMp3();
    // A 1 MiB body of one work is built twice and must come out identical; past the recording it
    // must differ from another work's body.
    const std::string big = MediaBody("900010001", 1 << 20);
    ASSERT_EQ(big.size(), 1u << 20);
    EXPECT_TRUE(big.starts_with(recording));
    EXPECT_EQ(big, MediaBody("900010001", 1 << 20));
    EXPECT_NE(big.substr(recording.size()),
              MediaBody("900010002", 1 << 20).substr(recording.size()));
    // Every silent frame is an MPEG frame header and differs from every other.
    std::set<std::string> frames;
    // Walks each whole 104-byte frame after the recording; a cut last frame is left out.
    for (std::size_t at = recording.size(); at + 104 <= big.size(); at += 104) {
        // Every silent frame begins with these four bytes.
        ASSERT_EQ(big.substr(at, 4), "\xFF\xF3\x40\xC4") << at;
        // The offset is zero-padded to ten digits, so a frame at 12345 must hold ", offset
        // 0000012345" at or after its start.
        EXPECT_NE(big.find(", offset " + std::string(10 - std::to_string(at).size(), '0') +
                               std::to_string(at),
                           at),
                  std::string::npos);
        frames.insert(big.substr(at, 104));
    }
    // Every full frame is distinct: the set holds one entry per frame.
    EXPECT_EQ(frames.size(), (big.size() - recording.size()) / 104);
    // Bodies of other sizes must each be a prefix of the 1 MiB body: zero, one, shorter than the
    // recording, equal to it, one past it, and partway into a frame.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4000}, recording.size(),
                             recording.size() + 1, std::size_t{6269 + 104 * 3 + 50}}) {
        SCOPED_TRACE(size);
        const std::string body = MediaBody("900010001", size);
        EXPECT_EQ(body, big.substr(0, size));
    }
    // Ids of any length keep the frames whole.
    for (const std::string& id : {std::string(), std::string(300, '9')}) {
        const std::string body = MediaBody(id, recording.size() + 104 * 2);
        EXPECT_EQ(body.substr(recording.size() + 104, 4), "\xFF\xF3\x40\xC4");
        EXPECT_EQ(body.back(), '\n');
    }
}

// One ranged or whole request for a work's audio and what must come back; first and end pick the
// expected slice of Media(workId).
struct MediaCase {
    const char* name;
    std::string workId;
    std::string range = {};  // "Range: bytes=<range>"; none when empty
    bool ranges = true;      // SetRangeSupport
    long status = 200;
    std::size_t first = 0;                // the expected bytes of Media(workId) ...
    std::optional<std::size_t> end = {};  // ... up to here; none: to the end
    std::string contentRange = {};        // expected; "{last}", "{size}": the body's
    std::string scheme = "http";
    bool head = false;
};

void PrintTo(const MediaCase& c, std::ostream* out) {
    *out << c.name;
}

class Media : public SampleServiceTest, public testing::WithParamInterface<MediaCase> {};

// Range support is set per case, and TearDown's ClearFaults puts it back on.
TEST_P(Media, AnswersRangesOfTheWholeBody) {
    const MediaCase& c = GetParam();
    service_->SetRangeSupport(c.ranges);
    // The expected bytes come from the service's own Media, so derived sizes need not be known
    // here.
    const std::string whole = service_->Media(c.workId);
    ASSERT_EQ(whole.size(), service_->MediaSize(c.workId));
    const Fetched got = Client(*service_).Ask(
        c.scheme + "://changba.com/media/" + c.workId + ".mp3", c.range, c.head);
    ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.acceptRanges, c.ranges ? "bytes" : "");
    std::string contentRange = c.contentRange;
    // Both tokens are six characters long, hence the fixed 6; with a 150000-byte body "bytes
    // 7000-{last}/{size}" becomes "bytes 7000-149999/150000".
    for (auto [token, value] : {std::pair{"{last}", whole.size() - 1}, {"{size}", whole.size()}}) {
        if (const auto at = contentRange.find(token); at != std::string::npos) {
            contentRange.replace(at, 6, std::to_string(value));
        }
    }
    EXPECT_EQ(got.contentRange, contentRange);
    if (c.status == 416) {
        EXPECT_EQ(got.contentType, "text/html; charset=utf-8");
        return;
    }
    // From first up to end, or up to the whole size: first 1000 and no end over 100000 bytes give
    // 99000 expected bytes.
    const std::string expected = whole.substr(c.first, c.end.value_or(whole.size()) - c.first);
    EXPECT_EQ(got.contentType, "audio/mpeg");
    EXPECT_EQ(got.announcedLength, static_cast<curl_off_t>(expected.size()));
    // HEAD announces the same length but must bring no body.
    EXPECT_EQ(got.body.size(), c.head ? 0 : expected.size());
    EXPECT_TRUE(c.head || got.body == expected);
}

// A suffix of 500 on 100000 bytes starts at 99500, and an end past the end is clamped to 99999. A
// start at or past 100000 gets 416, two ranges get the whole body with 200, and with ranges off
// every Range is ignored and the whole body comes with 200.
INSTANTIATE_TEST_SUITE_P(
    SampleService, Media,
    testing::Values(
        MediaCase{.name = "WholeOfADerivedSize", .workId = "900010001"},
        MediaCase{.name = "WholeOfAFixedSize", .workId = kFixedWork},
        MediaCase{.name = "WholeOverHttps", .workId = kFixedWork, .scheme = "https"},
        MediaCase{.name = "HeadGivesTheSize", .workId = kFixedWork, .head = true},
        MediaCase{.name = "From",
                  .workId = kFixedWork,
                  .range = "1000-",
                  .status = 206,
                  .first = 1000,
                  .contentRange = "bytes 1000-99999/100000"},
        MediaCase{.name = "FromOverHttps",
                  .workId = "900010001",
                  .range = "7000-",
                  .status = 206,
                  .first = 7000,
                  .contentRange = "bytes 7000-{last}/{size}",
                  .scheme = "https"},
        MediaCase{.name = "AcrossTheRecordingsEnd",
                  .workId = kFixedWork,
                  .range = "6000-6999",
                  .status = 206,
                  .first = 6000,
                  .end = 7000,
                  .contentRange = "bytes 6000-6999/100000"},
        MediaCase{.name = "LastByte",
                  .workId = kFixedWork,
                  .range = "99999-99999",
                  .status = 206,
                  .first = 99999,
                  .contentRange = "bytes 99999-99999/100000"},
        MediaCase{.name = "EndPastTheEnd",
                  .workId = kFixedWork,
                  .range = "99000-500000",
                  .status = 206,
                  .first = 99000,
                  .contentRange = "bytes 99000-99999/100000"},
        MediaCase{.name = "Suffix",
                  .workId = kFixedWork,
                  .range = "-500",
                  .status = 206,
                  .first = 99500,
                  .contentRange = "bytes 99500-99999/100000"},
        MediaCase{.name = "StartAtTheEnd",
                  .workId = kFixedWork,
                  .range = "100000-",
                  .status = 416,
                  .contentRange = "bytes */100000"},
        MediaCase{.name = "StartPastTheEnd",
                  .workId = kFixedWork,
                  .range = "5000000-5000001",
                  .status = 416,
                  .contentRange = "bytes */100000"},
        MediaCase{.name = "SeveralRangesGetTheWhole", .workId = kFixedWork, .range = "0-1,5-6"},
        MediaCase{.name = "RangesOffWhole", .workId = kFixedWork, .ranges = false},
        MediaCase{.name = "RangesOffIgnoresRange",
                  .workId = kFixedWork,
                  .range = "1000-",
                  .ranges = false},
        MediaCase{.name = "RangesOffPastTheEnd",
                  .workId = kFixedWork,
                  .range = "100000-",
                  .ranges = false}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the spread over many-pages.json: every size lies in [8 KiB, 4 MiB), more than a fifth lie
// under 64 KiB and more than a twentieth at 1 MiB or more; "sample" has the recording's size, and
// an unknown work has 0 and an empty body.
TEST_F(SampleServiceTest, DerivedMediaSizesSpreadOverKilobytesToMegabytes) {
    const Singer many = ReadSingerFile(std::string(BRELLOQ_FIXTURES_DIR) + "/many-pages.json");
    std::size_t small = 0;
    std::size_t large = 0;
    for (const Work& work : many.works) {
        const std::size_t size = service_->MediaSize(work.workId);
        ASSERT_GE(size, 8u << 10) << work.workId;
        ASSERT_LT(size, 4u << 20) << work.workId;
        // Each comparison adds 1 when true and 0 otherwise.
        small += size < 64u << 10;
        large += size >= 1u << 20;
    }
    EXPECT_GT(small, many.works.size() / 5);
    EXPECT_GT(large, many.works.size() / 20);
    EXPECT_EQ(service_->MediaSize("sample"), SampleMp3().size());
    EXPECT_EQ(service_->MediaSize("123"), 0u);
    EXPECT_EQ(service_->Media("123"), "");
}

// --- Keep-alive --------------------------------------------------------------------------

TEST_F(SampleServiceTest, WalkOfOneHundredAndOnePagesUsesOneConnection) {
    // The same walk over each scheme, with the counters reset so each pass counts its own
    // connections.
    for (const char* scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        service_->ResetCounters();
        Client client(*service_);
        // substr(4) drops "http" from kLoadMore, so "https" plus the rest gives the HTTPS address.
        const std::string base = std::string(scheme) + kLoadMore.substr(4);
        // Pages 0 to 100 of the 2020-work singer are all full: 101 requests on one Client.
        for (int page = 0; page <= 100; ++page) {
            const Fetched got =
                client.Get(base + "?pageNum=" + std::to_string(page) + "&type=0&userid=20000004");
            ASSERT_EQ(got.code, CURLE_OK) << page;
            ASSERT_NE(got.body, "[]") << page;
        }
        EXPECT_EQ(service_->RequestCount("/member/personcenter/loadmore.php?"), 101);
        // One distinct connection: every request reused the first.
        EXPECT_EQ(service_->ConnectionCount(), 1);
    }
}

// --- Faults ------------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    Fault fault;
    std::string url;
    std::vector<CURLcode> codes;  // any of these
    // check sees the faulted answer and the normal one fetched before the fault was set.
    std::function<void(const Fetched& faulty, const Fetched& normal)> check;
    // The faulted request's timeout; Hang needs a short one.
    std::chrono::milliseconds timeout = 5s;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class Faults : public SampleServiceTest, public testing::WithParamInterface<FaultCase> {};

// Fetches normally, sets the fault on the URL's path and query, fetches again, then clears the
// fault and expects the normal body back.
TEST_P(Faults, BendTheAnswerUntilCleared) {
    const FaultCase& c = GetParam();
    const Fetched normal = GetOnce(*service_, c.url);
    ASSERT_EQ(normal.code, CURLE_OK);
    // Skips past the scheme and host: kHome gives "/u/48151623", and a song page gives its path
    // and query.
    const std::string prefix = c.url.substr(c.url.find('/', c.url.find("//") + 2));
    service_->SetFault(prefix, c.fault);
    const Fetched faulty = GetOnce(*service_, c.url, c.timeout);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), faulty.code), c.codes.end())
        << curl_easy_strerror(faulty.code);
    c.check(faulty, normal);
    service_->ClearFaults();
    const Fetched again = GetOnce(*service_, c.url);
    EXPECT_EQ(again.code, CURLE_OK);
    EXPECT_EQ(again.body, normal.body);
}

// Hang must end by the client's own 300 ms timeout. CloseImmediately over HTTPS also accepts a
// receive error, since the TLS layer may report the closed connection that way.
INSTANTIATE_TEST_SUITE_P(
    SampleService, Faults,
    testing::Values(FaultCase{"Hang",
                              Fault::Hang,
                              kHome,
                              {CURLE_OPERATION_TIMEDOUT},
                              [](const Fetched& f, const Fetched&) {
                                  EXPECT_EQ(f.body, "");
                                  EXPECT_GE(f.elapsed, 250ms);  // the client's own timeout ended it
                              },
                              300ms},
                    FaultCase{"Trickle",
                              Fault::Trickle,
                              kPlayUrl + "900010001",
                              {CURLE_OK},
                              [](const Fetched& f, const Fetched& normal) {
                                  EXPECT_EQ(f.body, normal.body);
                                  // For a body of 128 bytes or less the pieces are 8 bytes each,
                                  // so 40 bytes make 5.
                                  const int pieces = static_cast<int>((normal.body.size() + 7) / 8);
                                  // Pieces that reach the client together can arrive in one
                                  // callback, so only half must be seen separately.
                                  EXPECT_GE(f.pieces, pieces / 2);
                                  // Pieces come 200 ms apart, and 180 ms per gap leaves room for
                                  // timer jitter: 5 pieces need at least 720 ms.
                                  EXPECT_GE(f.elapsed, (pieces - 1) * 180ms);
                              }},
                    FaultCase{"ResetMidBody",
                              Fault::ResetMidBody,
                              kHome,
                              {CURLE_PARTIAL_FILE},
                              [](const Fetched& f, const Fetched& normal) {
                                  // The whole length is announced though only half follows, which
                                  // is what makes libcurl report a partial file.
                                  EXPECT_EQ(f.announcedLength,
                                            static_cast<curl_off_t>(normal.body.size()));
                                  // Integer halving: a 1001-byte body yields its first 500 bytes.
                                  EXPECT_EQ(f.body, normal.body.substr(0, normal.body.size() / 2));
                              }},
                    FaultCase{"Http500",
                              Fault::Http500,
                              Page(0, "48151623"),
                              {CURLE_OK},
                              [](const Fetched& f, const Fetched&) {
                                  EXPECT_EQ(f.status, 500);
                                  EXPECT_NE(f.body.find("</html>"), std::string::npos);
                              }},
                    FaultCase{"Oversized",
                              Fault::Oversized,
                              kHome,
                              {CURLE_OK},
                              [](const Fetched& f, const Fetched& normal) {
                                  EXPECT_EQ(f.status, 200);
                                  // 16 MiB plus one is 16777217 bytes, beginning with the normal
                                  // page.
                                  EXPECT_EQ(f.body.size(), 16u * 1024 * 1024 + 1);
                                  EXPECT_TRUE(f.body.starts_with(normal.body));
                              }},
                    FaultCase{"Garbage",
                              Fault::Garbage,
                              Page(0, "48151623"),
                              {CURLE_OK},
                              [](const Fetched& f, const Fetched&) {
                                  EXPECT_EQ(f.status, 200);
                                  // At least one NUL, and bytes that fail the UTF-8 check above.
                                  EXPECT_NE(f.body.find('\0'), std::string::npos);
                                  EXPECT_FALSE(IsUtf8(f.body));
                              }},
                    FaultCase{"CloseImmediately",
                              Fault::CloseImmediately,
                              kHome,
                              {CURLE_GOT_NOTHING},
                              [](const Fetched& f, const Fetched&) { EXPECT_EQ(f.body, ""); }},
                    FaultCase{"CloseImmediatelyOverHttps",
                              Fault::CloseImmediately,
                              "https://changba.com/u/48151623",
                              {CURLE_GOT_NOTHING, CURLE_RECV_ERROR},
                              [](const Fetched& f, const Fetched&) { EXPECT_EQ(f.body, ""); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes 20000-49999 are 30000 bytes: ResetMidBody announces 30000 and sends 15000, while Trickle
// sends it all in sixteenths of 1875 bytes (more than 8), so at least 16 pieces.
TEST_F(SampleServiceTest, FaultsBendRangedAnswers) {
    const std::string url = "http://changba.com/media/" + kFixedWork + ".mp3";
    // substr takes a position and a length, so this is the same slice the range asks for.
    const std::string part = service_->Media(kFixedWork).substr(20000, 30000);
    const struct {
        Fault fault;
        CURLcode code;
        std::string body;
    } cases[] = {
        {Fault::ResetMidBody, CURLE_PARTIAL_FILE, part.substr(0, part.size() / 2)},
        {Fault::Trickle, CURLE_OK, part},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        service_->SetFault("/media/", c.fault);
        const Fetched got = Client(*service_).Ask(url, "20000-49999");
        EXPECT_EQ(got.code, c.code) << curl_easy_strerror(got.code);
        EXPECT_EQ(got.status, 206);
        EXPECT_EQ(got.contentRange, "bytes 20000-49999/100000");
        EXPECT_EQ(got.announcedLength, 30000);
        EXPECT_EQ(got.body, c.body);
        EXPECT_GE(got.pieces, c.fault == Fault::Trickle ? 16 : 1);
        service_->ClearFaults();
    }
}

// Each case sets its rules, then sends its requests in order on one Client and expects the
// statuses listed.
TEST_F(SampleServiceTest, OneShotFaultsWearOff) {
    const std::string media = "http://changba.com/media/" + kFixedWork + ".mp3";
    const struct {
        const char* name;
        std::function<void()> set;
        std::string url;
        std::vector<long> statuses;  // of successive requests; 0: the transfer broke
    } cases[] = {
        {"first transfer breaks, the retry works",
         [] { service_->SetFault("/media/" + kFixedWork, Fault::ResetMidBody, 1); },
         media,
         {0, 200, 200}},
        {"two failures",
         [] { service_->SetFault("/media/", Fault::Http500, 2); },
         media,
         {500, 500, 200}},
        {"an older rule shows again",
         [] {
             // The permanent 503 is older; the one-shot 429 on "/media/93" also matches the fixed
             // work and wins once, then the 503 shows again.
             service_->SetFault("/media/", Fault::ServiceUnavailable);
             service_->SetFault("/media/93", Fault::TooManyRequests, 1);
         },
         media,
         {429, 503, 503}},
        {"a rule it does not win keeps its count",
         [] {
             // The newer None rule wins for this homepage, so the one-shot 500 never wins and its
             // count stays unused.
             service_->SetFault("/u/", Fault::Http500, 1);
             service_->SetFault("/u/48151623", Fault::None);
         },
         kHome,
         {200, 200}},
        {"no times, no rule", [] { service_->SetFault("/u/", Fault::Http500, 0); }, kHome, {200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        Client client(*service_);
        for (long status : c.statuses) {
            const Fetched got = client.Get(c.url);
            // A broken transfer counts as status 0.
            EXPECT_EQ(got.code == CURLE_OK ? got.status : 0, status);
        }
        service_->ClearFaults();
    }
    // Parallel requests share the count: exactly three of them fail.
    service_->SetFault("/u/", Fault::Http500, 3);
    std::vector<Fetched> results(8);
    {
        std::vector<std::jthread> clients;
        for (Fetched& result : results) {
            clients.emplace_back([&result] { result = GetOnce(*service_, kHome); });
        }
    }
    EXPECT_EQ(std::count_if(results.begin(), results.end(),
                            [](const Fetched& got) { return got.status == 500; }),
              3);
}

TEST_F(SampleServiceTest, BusyAnswersSayWhenToComeBack) {
    // The cases run in order: each ClearFaults puts Retry-After back to 1, which the last case
    // checks, and 0 is sent as given.
    const struct {
        Fault fault;
        std::optional<int> retryAfter;  // SetRetryAfter before, when given
        long status;
        std::string header;
    } cases[] = {
        {Fault::TooManyRequests, std::nullopt, 429, "1"},
        {Fault::ServiceUnavailable, 30, 503, "30"},
        {Fault::TooManyRequests, 0, 429, "0"},
        {Fault::ServiceUnavailable, std::nullopt, 503, "1"},  // ClearFaults put it back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        if (c.retryAfter) {
            service_->SetRetryAfter(*c.retryAfter);
        }
        service_->SetFault("/media/", c.fault);
        const Fetched got = GetOnce(*service_, "http://changba.com/media/900010001.mp3");
        EXPECT_EQ(got.code, CURLE_OK);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.retryAfter, c.header);
        EXPECT_EQ(got.contentType, "text/html; charset=utf-8");
        // The page names its status and stays short; busy answers carry no Content-Range.
        EXPECT_NE(got.body.find(std::to_string(c.status)), std::string::npos);
        EXPECT_LT(got.body.size(), 1000u);
        EXPECT_EQ(got.contentRange, "");
        service_->ClearFaults();
    }
}

// Later rules win: for /s/900010001 the 500 beats the earlier redirect, and the None rule keeps
// 48151623's homepage at 200 while another singer's gets 500. The pageNum=3 prefix ends with "&",
// so page 3 matches and page 2 does not.
TEST_F(SampleServiceTest, LatestMatchingRuleWins) {
    service_->SetFault("/u/", Fault::Http500);
    service_->SetFault("/u/48151623", Fault::None);
    service_->SetFault("/member/personcenter/loadmore.php?pageNum=3&", Fault::Http500);
    service_->SetRedirect("/s/900010001", "http://changba.com/s/900010002", 301);
    service_->SetFault("/s/9000100", Fault::Http500);
    const struct {
        std::string url;
        long status;
    } cases[] = {
        {kHome, 200},
        {"http://changba.com/u/20000005", 500},
        {Page(3, "20000004"), 500},
        {Page(2, "20000004"), 200},
        {"http://changba.com/s/900010001", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(GetOnce(*service_, c.url).status, c.status);
    }
}

// Redirects are not followed here, so each answer's status and Location are checked as sent.
TEST_F(SampleServiceTest, RedirectsGoWhereTheyAreTold) {
    const struct {
        std::string location;
        int status;
    } cases[] = {
        {"file:///etc/passwd", 302},
        {"ftp://changba.com/u/48151623", 301},
        {"https://changba.com/u/48151623", 307},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        service_->SetRedirect("/u/48151623", c.location, c.status);
        const Fetched got = GetOnce(*service_, kHome);
        EXPECT_EQ(got.code, CURLE_OK);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.location, c.location);
    }
    // To itself: a loop the client has to cut.
    service_->SetRedirect("/u/48151623", kHome);
    service_->ResetCounters();
    // Following at most five redirects, the client sends the first request and five more, six in
    // all, then gives up.
    EXPECT_EQ(Client(*service_).Get(kHome, 5s, true, 5).code, CURLE_TOO_MANY_REDIRECTS);
    EXPECT_EQ(service_->RequestCount("/u/48151623"), 6);
}

// Without the CA file verification fails; with it the same request succeeds.
TEST_F(SampleServiceTest, HttpsNeedsTheCertificateFile) {
    EXPECT_EQ(Client(*service_).Get("https://changba.com/u/48151623", 5s, false).code,
              CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(Client(*service_).Get("https://changba.com/u/48151623", 5s, true).code, CURLE_OK);
}

TEST_F(SampleServiceTest, SlowAnswersDoNotStarveEachOther) {
    // Every homepage answer waits 500 ms before it is sent.
    service_->SetDelay("/u/", 500ms);
    constexpr int kClients = 24;
    std::vector<Fetched> results(kClients);
    const auto start = Clock::now();
    {
        std::vector<std::jthread> clients;
        for (int i = 0; i < kClients; ++i) {
            // Each thread writes only its own slot of results.
            clients.emplace_back([&, i] { results[i] = GetOnce(*service_, kHome); });
        }
    }
    const auto took = Clock::now() - start;
    for (const Fetched& got : results) {
        EXPECT_EQ(got.code, CURLE_OK);
        EXPECT_GE(got.elapsed, 500ms);
    }
    // 24 answers of 500 ms each would take 12 s one after another; under 3 s shows they overlap.
    EXPECT_LT(took, 3s) << "answers were serialised";
    EXPECT_EQ(service_->RequestCount("/u/"), kClients);
    const std::vector<std::string> requests = service_->Requests();
    EXPECT_EQ(requests.size(), static_cast<std::size_t>(kClients));
    // Every request has the same target, so the first one logged is that target.
    EXPECT_EQ(requests.front(), "/u/48151623");
}

// --- Stopping ----------------------------------------------------------------------------

TEST(SampleServiceStop, ReturnsPromptlyWhileClientsWait) {
    // A service of its own, since it is stopped here while the shared one serves other tests.
    SampleService service;
    service.LoadFixtures(BRELLOQ_FIXTURES_DIR);
    service.Start();
    // Homepages hang on both schemes, the play URL trickles and play pages wait ten minutes, so
    // the answers are still pending when Stop is called.
    service.SetFault("/u/", Fault::Hang);
    service.SetFault("/member/personcenter/loadplayurl.php", Fault::Trickle);
    service.SetDelay("/s/", 10min);
    const std::string urls[] = {kHome, "https://changba.com/u/48151623", kPlayUrl + "900010001",
                                "http://changba.com/s/900010001"};
    Client idle(service);  // keeps an idle keep-alive connection open
    // This request finishes and leaves its connection idle on the service side.
    ASSERT_EQ(idle.Get(Page(0, "48151623")).code, CURLE_OK);

    std::vector<Fetched> results(std::size(urls));
    std::vector<std::jthread> clients;
    for (std::size_t i = 0; i < std::size(urls); ++i) {
        // The 60 s timeout leaves Stop as the only quick way for these requests to end.
        clients.emplace_back([&, i] { results[i] = GetOnce(service, urls[i], 60s); });
    }
    // The idle client's page plus the four waiting requests must all have arrived before Stop.
    WaitUntil([&] { return service.RequestCount() == 1 + static_cast<int>(std::size(urls)); });
    const auto start = Clock::now();
    service.Stop();
    // Stop must return within a second despite the hanging answers and the idle connection.
    EXPECT_LT(Clock::now() - start, 1s);
    // Joins the client threads, which end once their connections are closed.
    clients.clear();
    for (std::size_t i = 0; i < std::size(urls); ++i) {
        SCOPED_TRACE(urls[i]);
        // Each waiting request ends with an error, well before its own timeout.
        EXPECT_NE(results[i].code, CURLE_OK);
        EXPECT_LT(results[i].elapsed, 5s);
    }
}

}  // namespace
}  // namespace brelloq::sample
