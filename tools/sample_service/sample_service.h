#pragma once

// A sample of the 唱吧 service on loopback, for tests, benchmarks and the offline demo. It
// answers the requests the program makes, the way the real service answers them, over
// plain HTTP and HTTPS (a self-signed certificate for changba.com), and can misbehave on
// demand: hang, trickle, cut a body short, fail, send too much or send garbage.
//
// Clients reach it through libcurl's CURLOPT_CONNECT_TO with the strings ConnectTo()
// gives, trust CaFile() (CURLOPT_CAINFO) and keep asking for http(s)://changba.com/...
//
// Every method may be called from any thread, also while requests are being answered,
// except that Start, Stop and the destructor belong to the thread that owns the service.
// Text is UTF-8.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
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
};

enum class Fault {
    None,              // answer normally (overrides an older, wider rule)
    Hang,              // send nothing until the client gives up or the service stops
    Trickle,           // the normal answer in pieces 200 ms apart: 8 bytes at a time, or
                       // a 16th of the body when that is more (at most ~3 s in all)
    ResetMidBody,      // announce the whole Content-Length, send half, close the connection
    Http500,           // status 500 with an HTML page
    Oversized,         // status 200 and 16 MiB + 1 byte of body, streamed
    Garbage,           // status 200 and 4 kB of random bytes, NULs and invalid UTF-8 among them
    CloseImmediately,  // close the connection without a byte of answer
};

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
    // Answers with `status` and a Location header (file:///etc/passwd, ftp://..., itself).
    void SetRedirect(std::string pathPrefix, std::string location, int status = 302);
    // Waits this long before answering (the most recently set matching delay counts). A
    // delay comes before any fault or redirect.
    void SetDelay(std::string pathPrefix, std::chrono::milliseconds delay);
    // Removes every fault, redirect and delay.
    void ClearFaults();

    // Requests whose "path?query" starts with `pathPrefix`, over both ports.
    int RequestCount(std::string_view pathPrefix = "") const;
    // The "path?query" of every request, in the order they arrived.
    std::vector<std::string> Requests() const;
    // Distinct client connections that sent at least one request (by local and remote
    // port), over both ports.
    int ConnectionCount() const;
    void ResetCounters();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brelloq::sample
