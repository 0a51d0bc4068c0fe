#pragma once

// A sample of the 唱吧 service on loopback, for tests, benchmarks and the offline demo. It
// answers the requests the program makes, the way the real service answers them, over
// plain HTTP and HTTPS (a self-signed certificate for changba.com), and can misbehave on
// demand: hang, trickle, cut a body short, fail, say it is busy, send too much or send
// garbage.
//
// Each work's audio, /media/<workid>.mp3, is MediaBody(workid, size): a few kB to a few
// MB, sent as audio/mpeg with its Content-Length, an ETag and a Last-Modified date. Single
// byte ranges are answered ("Range: bytes=N-", "bytes=N-M", "bytes=-N"), unless range
// support is off; an If-Range that names another revision gets the whole file.
//
// Clients reach it through libcurl's CURLOPT_CONNECT_TO with the strings ConnectTo()
// gives, trust CaFile() (CURLOPT_CAINFO) and keep asking for http(s)://changba.com/...
//
// Every method may be called from any thread, also while requests are being answered,
// except that Start, Stop and the destructor belong to the thread that owns the service.
// Text is UTF-8.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "song_page.h"

namespace brelloq::sample {

struct Singer {
    std::string id;      // the number in the homepage address /u/<id>
    std::string userId;  // what the homepage's script line says; empty: the same as id.
                         // May be shorter or longer than 8 characters, or hold any bytes.
    bool homepageHasMarker = true;  // false: the homepage has its title but no userid line
    std::string nickname;
    std::vector<Work> works;
    int pageSize = 20;
    // Song-list pages sent exactly as written, page n for pageNum=n and "[]" past the last,
    // in place of pages built from `works` (which still give the play pages and audio).
    std::vector<std::string> rawPages = {};
};

enum class Fault {
    None,                // answer normally (overrides an older, wider rule)
    Hang,                // send nothing until the client gives up or the service stops
    Trickle,             // the normal answer in pieces 200 ms apart: 8 bytes at a time, or
                         // a 16th of the body when that is more (at most ~3 s in all)
    ResetMidBody,        // announce the whole Content-Length (of the range, for a ranged
                         // answer), send half, close the connection
    Http500,             // status 500 with an HTML page
    Oversized,           // status 200 and 16 MiB + 1 byte of body, streamed
    Garbage,             // status 200 and 4 kB of random bytes, NULs and invalid UTF-8 among them
    CloseImmediately,    // close the connection without a byte of answer
    TooManyRequests,     // status 429, a Retry-After header (SetRetryAfter) and a short page
    ServiceUnavailable,  // status 503, the same
    Drip,                // the normal answer one byte a second, for as long as the client
                         // waits (until it gives up or the service stops)
    BusyWhenOverlapped,  // one request at a time: a request that arrives while another one
                         // the same rule covers is being answered (from its arrival until
                         // its answer is handed on, its delay included) gets the
                         // TooManyRequests answer; one that arrives alone is answered normally
    Overlong,            // the normal answer, Content-Length and all, then kOverlongExcess
                         // more bytes once the client sends its next request on the
                         // connection (or closes it): what it reads next is not an answer
};

// What Fault::Overlong sends past the length it announced.
inline constexpr std::string_view kOverlongExcess = "<!-- sent past the announced length -->\r\n";

// A request as a scripted answer sees it.
struct ScriptedRequest {
    std::string target;   // "path?query", as sent
    std::string range;    // the Range header, or empty
    std::string ifRange;  // the If-Range header, or empty
    bool tls = false;     // it came over HTTPS
};

// An answer written by a test: any status, any headers, any body.
struct ScriptedAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
    std::string body;
    // Sent in chunks (Transfer-Encoding: chunked), with no Content-Length: an answer that
    // is whole by its framing whatever its headers announce.
    bool chunked = false;
    // Sent with neither Content-Length nor chunked framing: the body ends where the
    // connection closes, as an HTTP/1.0-style server sends it.
    bool endsWithConnection = false;
    // Set: only the body's first `cutAt` bytes are sent, then the connection is closed. With
    // a Content-Length or chunked framing that is an answer cut short; with
    // endsWithConnection it looks whole.
    std::optional<std::size_t> cutAt = std::nullopt;
};
using Script = std::function<ScriptedAnswer(const ScriptedRequest&)>;

// The audio of work `workId`, `size` bytes: the sample recording (data/sample.mp3), then
// silent MPEG frames of 104 bytes whose unused bytes name the work and the frame's offset,
// the last one cut at `size`. Any run of 104 bytes past the recording occurs once in the
// body and differs between works, so a part written to the wrong place shows. A body
// shorter than the recording is the recording's beginning; a longer body of the same work
// begins with the shorter one. Built in memory, in about 0.2 ms per MB.
std::string MediaBody(std::string_view workId, std::size_t size);

inline constexpr std::string_view kHttpPortPlaceholder = "{http-port}";

class SampleService {
  public:
    struct Options {
        bool https = true;
        // Play pages' audio address; kHttpPortPlaceholder in it becomes the plain port, so
        // that a player that knows no connect-to mappings can reach the audio.
        std::string mediaBaseUrl = "http://changba.com/media/";
        int httpPort = 0;   // 0: any free port
        int httpsPort = 0;  // 0: any free port
        // Answer Range requests on audio (see SetRangeSupport).
        bool rangeSupport = true;
    };

    // Makes the certificate (when https is on); serves nothing until Start.
    SampleService();
    explicit SampleService(Options options);
    // Stops, and removes the certificate file. Returns promptly even while clients hang.
    ~SampleService();

    SampleService(const SampleService&) = delete;
    SampleService& operator=(const SampleService&) = delete;

    // Listens on 127.0.0.1 and returns once both ports accept connections. Throws
    // std::runtime_error when a port cannot be bound.
    void Start();
    // Wakes every waiting answer, closes every connection and waits for the workers; a
    // second call does nothing.
    void Stop();

    int HttpPort() const;   // valid after Start
    int HttpsPort() const;  // valid after Start; 0 without https
    // The PEM file of the certificate, its own trust anchor; empty without https.
    const std::string& CaFile() const;
    // "changba.com:80:127.0.0.1:<HttpPort>" and "changba.com:443:127.0.0.1:<HttpsPort>".
    std::vector<std::string> ConnectTo() const;

    // Adds a singer, or replaces the one with the same id. Work ids should be unique across
    // singers; a repeated one plays the last singer's work.
    void AddSinger(Singer singer);
    // Adds every *.json singer in `dir` (see tests/fixtures/singers/README.md). Throws
    // std::runtime_error naming the file when one cannot be read.
    void LoadFixtures(const std::filesystem::path& dir);

    // Rules match a request when its "path?query", as sent, starts with `pathPrefix`; among
    // the faults and redirects that match, the most recently set one wins.
    void SetFault(std::string pathPrefix, Fault fault);
    // The same for the next `times` requests it wins only, then the rule is gone (and what
    // it covered answers as before it was set); nothing when `times` is not positive.
    void SetFault(std::string pathPrefix, Fault fault, int times);
    // Answers with `status` and a Location header (file:///etc/passwd, ftp://..., itself).
    void SetRedirect(std::string pathPrefix, std::string location, int status = 302);
    // Waits this long before answering (the most recently set matching delay counts). A
    // delay comes before any fault or redirect.
    void SetDelay(std::string pathPrefix, std::chrono::milliseconds delay);
    // The seconds TooManyRequests and ServiceUnavailable answers ask the client to wait
    // (their Retry-After header); 1 at first.
    void SetRetryAfter(int seconds);
    // On (as Options::rangeSupport says at first): audio comes with "Accept-Ranges: bytes";
    // a single range inside the body is answered 206 with "Content-Range: bytes N-M/TOTAL"
    // and those bytes, one starting at or past the end 416 with "Content-Range:
    // bytes */TOTAL". Several ranges get the whole body. Off: Range is ignored, the whole
    // body comes with 200 and no Accept-Ranges. Faults bend ranged answers like others:
    // ResetMidBody sends half of the range. Any other address ignores Range. A Range header
    // the HTTP library cannot parse (such as "bytes=5-3") is answered 416 by the library
    // itself, either way, and that request is neither counted nor bent by a rule.
    void SetRangeSupport(bool on);
    // Answers requests matching `pathPrefix` with whatever `script` returns (the most
    // recently set matching rule wins, among faults and redirects too). The script runs
    // on the service's threads.
    void SetAnswer(std::string pathPrefix, Script script);
    // Replaces a work's audio by another of the same size, as a server whose file changed:
    // revision 0 is MediaBody(workId, size), revision r > 0 the body of "<workId>~r". The
    // ETag and Last-Modified change with it.
    void SetMediaRevision(const std::string& workId, int revision);
    // Whether audio answers carry an ETag and a Last-Modified date (on at first).
    void SetValidators(bool on);
    // Removes every fault, redirect, script and delay, and puts the Retry-After seconds,
    // range support, validators and media revisions back to how the service started.
    void ClearFaults();

    // The size of the work's audio, Work::mediaSize or the size derived from its id; the
    // size of the recording itself for "sample"; 0 for a work it does not have.
    std::size_t MediaSize(const std::string& workId) const;
    // The body /media/<workId>.mp3 answers with, MediaBody(workId, MediaSize(workId)) at
    // the work's current revision; empty for a work it does not have.
    std::string Media(const std::string& workId) const;

    // Requests whose "path?query" starts with `pathPrefix`, over both ports.
    int RequestCount(std::string_view pathPrefix = "") const;
    // The "path?query" of every request, in the order they arrived.
    std::vector<std::string> Requests() const;
    // Every request with the headers a resumed download sends, in the order they arrived.
    std::vector<ScriptedRequest> RequestLog() const;
    // Distinct client connections that sent at least one request (by local and remote
    // port), over both ports.
    int ConnectionCount() const;
    void ResetCounters();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brelloq::sample
