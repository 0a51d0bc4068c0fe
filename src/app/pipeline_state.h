#pragma once

// The fetch pipeline's shared state: the values its stages work with. One run uses it at
// a time (see RunGate), and its stages run one after another, so it needs no lock.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "text/text.h"

namespace brelloq {

// One regular expression object for the life of the program; each column fill compiles
// its own pattern into it, replacing the previous one.
class PatternObject {
  public:
    // Byte-wise (Latin-1) matching over GB18030 text; otherwise the engine's defaults:
    // case-sensitive, and "." does not match a line break.
    void Compile(std::string_view pattern);
    const RE2* Compiled() const { return compiled_.get(); }

  private:
    std::unique_ptr<RE2> compiled_;
};

// A song-list page that got no successful answer.
struct FailedPage {
    int index = 0;        // its pageNum
    Text address;         // the address requested
    std::string reason;   // English: the client's error, or "HTTP <status>"
};

// How the latest walk went. A walk with failed pages lists what it found, but is not
// complete.
struct WalkReport {
    int pagesRequested = 0;
    std::vector<FailedPage> failedPages;
    bool stoppedEarly = false;  // given up after several failed pages in a row
    bool Complete() const { return failedPages.empty(); }
};

struct PipelineState {
    Text homepageAddress;  // the typed address with "http://" made "https://"
    Text homepageText;     // the homepage, converted to GB18030; passes stage 1 -> 2
    Text lastPageText;     // the latest decoded song-list page
    Text userId;
    // Why the homepage request got no answer at all (refused, timed out, TLS); empty when
    // it was answered or not sent.
    std::string homepageUnreachable;
    WalkReport walk;

    PatternObject pattern;
    std::vector<Text> matchList;   // capture group 1 of each match of the latest fill
    std::vector<Text> lineArray;   // the lines of the latest fill's column buffer
    std::vector<Text> pieceArray;  // the pieces of one line

    // Work buffers; every line in them ends with "\r\n".
    Text nameBuffer;
    Text workIdBuffer;
    Text pageBuffer;
    Text formatBuffer;
};

// Creates the shared state, empty; the program owns it from start-up.
std::unique_ptr<PipelineState> InitGlobals();

// Releases it. Only once no worker can touch it any more (Workers::StopAndWait).
void ReleaseGlobals(std::unique_ptr<PipelineState>& state);

}  // namespace brelloq
