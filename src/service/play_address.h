#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "service/http_client.h"
#include "text/text.h"

namespace brelloq {

// Turns a work id into the address of the recording's audio file: asks the play-url
// endpoint for the play page's address (the answer up to its first "?"), fetches that
// page and takes the address that follows `var a="`, up to and including the first
// ".mp3" after it. Returns the empty text when any step finds nothing, when the play
// page's address is not on the service, or when the audio address is no web address
// (IsWebAddress): a page cannot hand the player a local file or a network share. Two
// requests, nothing cached, no shared state: any thread may call it, several at once.
Text ResolvePlayAddress(HttpClient& http, const Text& workId);

// How finding a recording's audio address for saving it came out, as a value: found, or
// why not, so that a busy service or a broken connection is told apart from a recording
// without audio, and tried again.
struct PlayResolution {
    enum class Kind {
        Found,        // `address` is the audio's web address
        NoPlayPage,   // the play-url answer names no play page on the service
        NoAddress,    // the play page holds no audio address
        Busy,         // 429 or 503: the service asks to wait (`retryAfter`)
        Unreachable,  // no complete answer: `error` says why
        HttpError,    // another status that is not success: `status`
    };
    Kind kind = Kind::NoAddress;
    Text address;           // Found
    Text page;              // Found: the recording's play page, where its audio was found
    const char* step = "";  // the request that ended it: "play-url" or "play page"
    long status = 0;        // Busy, HttpError
    std::optional<std::chrono::seconds> retryAfter;  // Busy
    std::string error;                               // Unreachable

    // Worth asking again: a busy service, a lost connection, a server error (5xx).
    bool Transient() const;
    // Why no address was found, in English, for reports: "no audio address on its play
    // page", "the service is busy (HTTP 429) at its play page", ...
    std::string Reason() const;
};

// ResolvePlayAddress for saving: the same two requests and steps, each answer's failure
// kept as a value. An answer that is not a success is that failure, whatever its body.
PlayResolution ResolvePlay(HttpClient& http, const Text& workId);

// The steps without the requests.
// The play page's address in a play-url answer: every byte before its first "?"; the
// empty text when there is no "?".
Text PlayPageAddressOf(const Text& answer);
// The audio address in a play page (GB18030): from just after `var a="` through the
// first ".mp3" after it; the empty text without the marker or without a ".mp3".
Text MediaAddressOf(const Text& playPage);
// True for an http:// or https:// address (the scheme in any letter case) with a host
// right after the "//", as libcurl parses it, without backslashes, spaces or control
// characters. False for everything a player could take as a file or a share: "file:"
// addresses, UNC paths (\\host\share\x.mp3, //host/share/x.mp3), drive paths, other
// schemes.
bool IsWebAddress(const Text& address);

}  // namespace brelloq
