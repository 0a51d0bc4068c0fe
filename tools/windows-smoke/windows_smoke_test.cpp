// Smoke test of the Windows build's libraries, run under Wine: RE2; libcurl with Schannel
// over plain HTTP and HTTPS on loopback (keep-alive, a private CA from a file or from
// memory, refusals), curl_multi_wakeup; the GB code pages; the header-only libraries.
//
// The servers come from tools/windows-smoke/run, through the environment:
//   BRELLOQ_SMOKE_HTTP_PORT     plain HTTP/1.1 on 127.0.0.1
//   BRELLOQ_SMOKE_HTTPS_PORT    HTTPS for service.test, a leaf signed by a private CA
//   BRELLOQ_SMOKE_CA            that CA (PEM; a path the Windows program can open)
//   BRELLOQ_SMOKE_OTHER_CA      an unrelated CA
//   BRELLOQ_SMOKE_SELF_PORT     HTTPS for service.test, a self-signed EC certificate
//   BRELLOQ_SMOKE_SELF_CERT     that certificate
// A test whose server is not given is skipped.
// clang-format off
#include <winsock2.h>  // before windows.h
#include <windows.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <boost/multiprecision/cpp_int.hpp>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

namespace {

using Clock = std::chrono::steady_clock;

// An unset variable and an empty one both give "", so the skip checks treat them the same way.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Binary mode keeps the bytes unchanged; a missing file yields an empty string, which callers
// check.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wine's version when running under Wine, else null.
const char* WineVersion() {
    using GetVersion = const char* (*)();
    // Wine's ntdll exports wine_get_version; under Windows the lookup returns null. The cast goes
    // through void* to turn FARPROC into the right function type.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll != nullptr ? reinterpret_cast<GetVersion>(reinterpret_cast<void*>(
                                            GetProcAddress(ntdll, "wine_get_version")))
                                      : nullptr;
    return get != nullptr ? get() : nullptr;
}

// Prints the value and records it as a gtest property, so it also shows up in the XML report.
void Note(const std::string& key, const std::string& value) {
    std::cout << "note: " << key << " = " << value << "\n";
    ::testing::Test::RecordProperty(key, value);
}

class CurlEnvironment : public ::testing::Environment {
  public:
    // A failed global init is reported as a failure instead of surfacing later as odd transfer
    // errors.
    void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void TearDown() override { curl_global_cleanup(); }
};
[[maybe_unused]] ::testing::Environment* const kCurl =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// curl write callback: appends size * count bytes to the string given as WRITEDATA. Returning
// anything else would abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The result of one Client::Get; newConnections is 0 when a kept-alive connection was reused.
struct Answer {
    CURLcode code = CURLE_OK;
    long status = 0;
    long newConnections = -1;
    std::string body;
    std::string error;
};

// One easy handle driven through its own multi handle, as the program's HTTP client does.
class Client {
  public:
    Client() : easy_(curl_easy_init()), multi_(curl_multi_init()) {
        // Without signals, curl's timeouts work with the worker threads that these tests start.
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, 20000L);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Collect);
        // The buffer is a member, so it lives as long as the handle that writes into it.
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
    }
    ~Client() {
        curl_multi_cleanup(multi_);
        curl_easy_cleanup(easy_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    CURL* easy() { return easy_; }
    CURLM* multi() { return multi_; }

    // Stops a transfer when `stop` is set (and the multi handle woken).
    Answer Get(const std::string& url, const std::atomic<bool>* stop = nullptr) {
        Answer answer;
        // Cleared so an error text from an earlier request never carries over into this answer.
        error_[0] = '\0';
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &answer.body);
        curl_multi_add_handle(multi_, easy_);
        bool done = false;
        while (!done) {
            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            // Drains every queued message; only CURLMSG_DONE carries the transfer's result.
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    answer.code = message->data.result;
                    done = true;
                }
            }
            // The flag matters only while the transfer is unfinished, so a completed result is
            // never overwritten.
            if (!done && stop != nullptr && stop->load()) {
                answer.code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            if (!done) {
                // Waits at most 1000 ms, so even without a wake-up a stop is noticed within about
                // a second.
                curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
            }
        }
        // The handle is removed after each transfer so the next Get can add it again.
        curl_multi_remove_handle(multi_, easy_);
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &answer.status);
        curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &answer.newConnections);
        answer.error = error_;
        return answer;
    }

  private:
    CURL* easy_;
    CURLM* multi_;
    char error_[CURL_ERROR_SIZE] = {};
};

// Joins curl's message, the numeric code in parentheses and the error buffer's detail.
std::string Describe(const Answer& answer) {
    return std::string(curl_easy_strerror(answer.code)) + " (" +
           std::to_string(static_cast<int>(answer.code)) + "): " + answer.error;
}

// --- RE2 ------------------------------------------------------------------------------------

TEST(Re2, FindsEveryMatchInUtf8) {
    const std::string page =
        R"({"songname":"晴天","workid":"900000124"},{"songname":"稻香","workid":"7"})";
    const RE2 pattern(R"re("songname":"([^"]*)")re");
    ASSERT_TRUE(pattern.ok()) << pattern.error();
    re2::StringPiece input(page);
    std::vector<std::string> names;
    std::string name;
    // FindAndConsume moves `input` past each match, so the loop collects names in order and stops
    // after the last one.
    while (RE2::FindAndConsume(&input, pattern, &name)) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"晴天", "稻香"}));
}

TEST(Re2, KnowsUnicodeScriptsAndCaseFolding) {
    // The tables scripts/windows-deps generates from unicode-data.
    std::string han;
    EXPECT_TRUE(RE2::PartialMatch("name: 晴天!", R"((\p{Han}+))", &han));
    EXPECT_EQ(han, "晴天");
    // (?i) folding must map uppercase Σ to both σ and the final ς.
    EXPECT_TRUE(RE2::FullMatch("ΣΊΣΥΦΟΣ", "(?i)σίσυφος"));
    EXPECT_FALSE(RE2::PartialMatch("abc", R"(\p{Han})"));
}

TEST(Re2, MatchesGb18030BytesInLatin1Mode) {
    // 晴天 in GB18030, between quotes; Latin-1 mode matches bytes.
    const std::string text = "\"songname\":\"\xC7\xE7\xCC\xEC\"";
    RE2::Options options;
    // In Latin-1 mode each byte is one character, so [^"]* takes the GB18030 bytes one by one and
    // the capture returns them raw.
    options.set_encoding(RE2::Options::EncodingLatin1);
    const RE2 pattern(R"re("songname":"([^"]*)")re", options);
    ASSERT_TRUE(pattern.ok()) << pattern.error();
    std::string name;
    ASSERT_TRUE(RE2::PartialMatch(text, pattern, &name));
    EXPECT_EQ(name, "\xC7\xE7\xCC\xEC");
}

// --- libcurl: plain HTTP --------------------------------------------------------------------

TEST(CurlHttp, GetsFromLoopbackAndKeepsTheConnection) {
    const std::string port = Env("BRELLOQ_SMOKE_HTTP_PORT");
    if (port.empty()) {
        GTEST_SKIP() << "BRELLOQ_SMOKE_HTTP_PORT is not set";
    }
    Client client;
    const std::string url = "http://127.0.0.1:" + port + "/hello";
    const Answer first = client.Get(url);
    ASSERT_EQ(first.code, CURLE_OK) << Describe(first);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "brelloq smoke: /hello\n");
    // A first request opens exactly one connection; the second, on the same Client, must open
    // none.
    EXPECT_EQ(first.newConnections, 1);

    const Answer second = client.Get(url);
    ASSERT_EQ(second.code, CURLE_OK) << Describe(second);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.newConnections, 0) << "the second request opened a new connection";
}

TEST(CurlHttp, ReportsAClosedPort) {
    Client client;
    // Port 1 on loopback: nobody listens there.
    const Answer answer = client.Get("http://127.0.0.1:1/");
    EXPECT_EQ(answer.code, CURLE_COULDNT_CONNECT) << Describe(answer);
}

// --- libcurl: HTTPS with Schannel -------------------------------------------------------------

struct Tls {
    // Read once when constructed; given() requires all three, otherwise the test skips.
    std::string port = Env("BRELLOQ_SMOKE_HTTPS_PORT");
    std::string ca = Env("BRELLOQ_SMOKE_CA");
    std::string otherCa = Env("BRELLOQ_SMOKE_OTHER_CA");
    bool given() const { return !port.empty() && !ca.empty() && !otherCa.empty(); }
    // service.test is not in any DNS: it is sent to the loopback server, as the program's
    // tests send the service's host name to the sample service.
    void Route(Client& client, const std::string& host, const std::string& to) const {
        connectTo = curl_slist_append(nullptr, (host + ":" + to + ":127.0.0.1:" + to).c_str());
        curl_easy_setopt(client.easy(), CURLOPT_CONNECT_TO, connectTo);
    }
    // In each test the Tls is declared before the Client, so the client is destroyed first and
    // only then is the list freed.
    ~Tls() { curl_slist_free_all(connectTo); }
    // Mutable because Route is const and the tests hold a const Tls.
    mutable curl_slist* connectTo = nullptr;
};

// GTEST_SKIP returns from the enclosing function, so this must be used directly in a test body.
#define REQUIRE_TLS_SERVER(tls)                                                  \
    if (!(tls).given()) {                                                        \
        GTEST_SKIP() << "BRELLOQ_SMOKE_HTTPS_PORT, _CA or _OTHER_CA is not set"; \
    }

TEST(CurlHttps, AcceptsTheServerWithItsCaFromAFile) {
    const Tls tls;
    REQUIRE_TLS_SERVER(tls);
    Client client;
    tls.Route(client, "service.test", tls.port);
    curl_easy_setopt(client.easy(), CURLOPT_CAINFO, tls.ca.c_str());
    const Answer first = client.Get("https://service.test:" + tls.port + "/tls");
    ASSERT_EQ(first.code, CURLE_OK) << Describe(first);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "brelloq smoke: /tls\n");

    const Answer second = client.Get("https://service.test:" + tls.port + "/again");
    ASSERT_EQ(second.code, CURLE_OK) << Describe(second);
    EXPECT_EQ(second.newConnections, 0) << "the second request opened a new connection";
}

TEST(CurlHttps, AcceptsTheServerWithItsCaFromMemory) {
    const Tls tls;
    REQUIRE_TLS_SERVER(tls);
    std::string pem = ReadFile(tls.ca);
    ASSERT_FALSE(pem.empty()) << "cannot read " << tls.ca;
    Client client;
    tls.Route(client, "service.test", tls.port);
    // CURL_BLOB_COPY makes curl keep its own copy of the PEM bytes.
    curl_blob blob{pem.data(), pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(client.easy(), CURLOPT_CAINFO_BLOB, &blob);
    const Answer answer = client.Get("https://service.test:" + tls.port + "/blob");
    ASSERT_EQ(answer.code, CURLE_OK) << Describe(answer);
    EXPECT_EQ(answer.body, "brelloq smoke: /blob\n");
}

TEST(CurlHttps, RefusesAnotherCa) {
    const Tls tls;
    REQUIRE_TLS_SERVER(tls);
    Client client;
    tls.Route(client, "service.test", tls.port);
    curl_easy_setopt(client.easy(), CURLOPT_CAINFO, tls.otherCa.c_str());
    const Answer answer = client.Get("https://service.test:" + tls.port + "/");
    // Any failure passes; the exact code Schannel gives is recorded with Note rather than fixed
    // here.
    EXPECT_NE(answer.code, CURLE_OK);
    Note("wrong CA", Describe(answer));
}

TEST(CurlHttps, RefusesAnotherHostName) {
    const Tls tls;
    REQUIRE_TLS_SERVER(tls);
    Client client;
    // other.test is routed to the same server, whose certificate is for service.test, so only the
    // name check can fail.
    tls.Route(client, "other.test", tls.port);
    curl_easy_setopt(client.easy(), CURLOPT_CAINFO, tls.ca.c_str());
    const Answer answer = client.Get("https://other.test:" + tls.port + "/");
    EXPECT_NE(answer.code, CURLE_OK);
    Note("wrong host name", Describe(answer));
}

TEST(CurlHttps, RefusesThePrivateCaWithoutCaInfo) {
    // Without CURLOPT_CAINFO, Schannel checks the certificate against the system's store,
    // where the private CA is not.
    const Tls tls;
    REQUIRE_TLS_SERVER(tls);
    Client client;
    tls.Route(client, "service.test", tls.port);
    const Answer answer = client.Get("https://service.test:" + tls.port + "/");
    Note("no CA given", Describe(answer));
    // Under Wine an accepted certificate is skipped as a known platform behaviour; anywhere else
    // it must fail.
    if (const char* wine = WineVersion(); wine != nullptr && answer.code == CURLE_OK) {
        // Wine's Schannel checks no server certificate itself: only curl's own check, which
        // CURLOPT_CAINFO / CURLOPT_CAINFO_BLOB turn on, refuses anything under Wine.
        GTEST_SKIP() << "Wine " << wine << " accepted a certificate from an unknown CA";
    }
    EXPECT_NE(answer.code, CURLE_OK);
}

TEST(CurlHttps, AcceptsASelfSignedCertificateGivenAsItsOwnCa) {
    // As the sample service does it: one self-signed EC certificate, CA:TRUE, for the host.
    const std::string port = Env("BRELLOQ_SMOKE_SELF_PORT");
    const std::string cert = Env("BRELLOQ_SMOKE_SELF_CERT");
    if (port.empty() || cert.empty()) {
        GTEST_SKIP() << "BRELLOQ_SMOKE_SELF_PORT or BRELLOQ_SMOKE_SELF_CERT is not set";
    }
    std::string pem = ReadFile(cert);
    ASSERT_FALSE(pem.empty()) << "cannot read " << cert;
    // Used here only for Route: this server's port and certificate come from the SELF variables,
    // not from given().
    const Tls tls;
    Client client;
    tls.Route(client, "service.test", port);
    curl_blob blob{pem.data(), pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(client.easy(), CURLOPT_CAINFO_BLOB, &blob);
    const Answer answer = client.Get("https://service.test:" + port + "/self");
    ASSERT_EQ(answer.code, CURLE_OK) << Describe(answer);
    EXPECT_EQ(answer.body, "brelloq smoke: /self\n");
}

// --- libcurl: waking a multi handle ---------------------------------------------------------

TEST(CurlWakeup, EndsAPollAtOnce) {
    CURLM* multi = curl_multi_init();
    const auto start = Clock::now();
    // The thread wakes the multi handle after 200 ms; with no transfers, only that wake-up can end
    // the 10 s poll early.
    std::thread waker([multi] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(curl_multi_wakeup(multi), CURLM_OK);
    });
    int descriptors = 0;
    EXPECT_EQ(curl_multi_poll(multi, nullptr, 0, 10000, &descriptors), CURLM_OK);
    const auto took = Clock::now() - start;
    waker.join();
    curl_multi_cleanup(multi);
    // Three seconds allows for a slow host while still well under the 10 s timeout.
    EXPECT_LT(took, std::chrono::seconds(3)) << "curl_multi_poll waited out its timeout";
    Note("poll woken after ms",
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST(CurlWakeup, CancelsATransferToASilentPeer) {
    // A listening socket that never answers: the connection completes (backlog), the
    // request goes out and no answer ever comes.
    SOCKET silent = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(silent, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is 0 after value-initialization, so the system picks a free port; getsockname then
    // reads it back.
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Connections complete into the backlog without accept, so the request is sent and no answer
    // ever comes.
    ASSERT_EQ(listen(silent, 4), 0);
    int length = sizeof address;
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    Client client;
    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    // The flag is set before the wake-up, so the loop sees it as soon as the poll returns; in the
    // other order it could poll again for up to a second.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
        curl_multi_wakeup(client.multi());
    });
    const Answer answer = client.Get(url, &stop);
    const auto took = Clock::now() - start;
    canceller.join();
    // Closed only after Get has returned and the canceller has been joined.
    closesocket(silent);
    EXPECT_EQ(answer.code, CURLE_ABORTED_BY_CALLBACK) << Describe(answer);
    // The poll waits 1 s at most anyway; a working wake-up ends it well before that.
    EXPECT_LT(took, std::chrono::milliseconds(900)) << "the wake-up did not end the poll";
    Note("cancelled after ms",
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// --- Code pages -----------------------------------------------------------------------------

std::wstring ToWide(UINT codePage, const std::string& bytes) {
    // The first call, with no output buffer, returns the length in UTF-16 units.
    // MB_ERR_INVALID_CHARS makes invalid input return 0, which yields an empty string. For
    // example, two GBK bytes give n = 1.
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    if (n > 0) {
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                            static_cast<int>(bytes.size()), wide.data(), n);
    }
    return wide;
}

std::string FromWide(UINT codePage, const std::wstring& wide) {
    // The same two-call pattern: measure first, then convert into a string of exactly n bytes.
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    if (n > 0) {
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                            n, nullptr, nullptr);
    }
    return bytes;
}

TEST(CodePage, Cp936ConvertsBothWays) {
    // 936 is required, so a missing code page fails instead of skipping.
    ASSERT_TRUE(IsValidCodePage(936));
    EXPECT_EQ(ToWide(936, "\xD6\xD0"), L"\x4E2D");  // 中
    EXPECT_EQ(FromWide(936, L"\x4E2D"), "\xD6\xD0");
    EXPECT_EQ(ToWide(936, "\xC7\xE7\xCC\xEC"), L"\x6674\x5929");  // 晴天
    EXPECT_EQ(FromWide(936, L"\x6674\x5929"), "\xC7\xE7\xCC\xEC");
}

TEST(CodePage, Gb18030WhenAvailable) {
    // 54936 may be missing; its availability is recorded before any skip.
    const bool valid = IsValidCodePage(54936) != FALSE;
    Note("IsValidCodePage(54936)", valid ? "TRUE" : "FALSE");
    if (!valid) {
        GTEST_SKIP() << "code page 54936 (GB18030) is not available";
    }
    EXPECT_EQ(ToWide(54936, "\xD6\xD0"), L"\x4E2D");
    EXPECT_EQ(ToWide(54936, "\x81\x30\x81\x30"), L"\x0080");  // four bytes, BMP
    EXPECT_EQ(FromWide(54936, L"\x0080"), "\x81\x30\x81\x30");
    // A character beyond the BMP takes two wchar_t, a surrogate pair.
    EXPECT_EQ(ToWide(54936, "\x94\x39\xFC\x36"), L"\xD83D\xDE00");  // U+1F600
    EXPECT_EQ(FromWide(54936, L"\xD83D\xDE00"), "\x94\x39\xFC\x36");
}

// --- Header-only libraries ------------------------------------------------------------------

TEST(HeaderOnly, BoostCli11AndJsonWork) {
    boost::multiprecision::cpp_int big = 1;
    big <<= 100;
    // 2 to the power 100 is 1267650600228229401496703205376, which is more than 64 bits can hold.
    EXPECT_EQ(big.str(), "1267650600228229401496703205376");

    const auto json = nlohmann::json::parse(R"({"songname":"晴天","jobs":3})");
    EXPECT_EQ(json.at("songname").get<std::string>(), "晴天");

    CLI::App app{"smoke"};
    int jobs = 0;
    app.add_option("--jobs", jobs);
    std::vector<std::string> args{"--jobs", "4"};
    // CLI11's parse taking a vector reads the arguments from the back, so they are passed in
    // reverse order.
    std::reverse(args.begin(), args.end());
    app.parse(args);
    EXPECT_EQ(jobs, 4);
}

}  // namespace
