#pragma once

// The second stage's first half: the user id, and the walk over the singer's song-list
// pages into the page buffer.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ports/clock.h"
#include "service/http_client.h"
#include "text/text.h"

namespace brelloq::service {

// A song-list page that got no successful answer.
struct FailedPage {
    int index = 0;       // its pageNum
    Text address;        // the address requested
    std::string reason;  // English: the client's error, or "HTTP <status>"
};

// How a walk went. A walk with failed pages lists what it found, but is not complete.
struct WalkReport {
    int pagesRequested = 0;
    std::vector<FailedPage> failedPages;
    bool stoppedEarly = false;  // given up after several failed pages in a row
    bool Complete() const { return failedPages.empty(); }
};

// What the walk leaves behind; the next walk replaces it.
struct WalkValues {
    Text userId;
    Text lastPageText;  // the latest page, decoded
    WalkReport report;
};

// Reads the user id from the homepage, then reads the song-list pages in order, from page
// 0, until a page holds the empty-list mark, 100 pages are in, or pages keep failing. Each
// page is decoded and appended to `pageBuffer` (empty at the start) as one line; then the
// format words of the whole buffer are rewritten. Pages are asked for one at a time until
// the walk knows the service's page size (PageSizeLearner: two answered pages in a row
// with the same number of works); while it is known and the latest page was full, up to
// kPagesInFlight pages are in flight (none past page 99, so at most kPagesInFlight - 1
// past the end mark). After a page with fewer works, the last before the end mark, no page
// is asked for ahead (those asked for stay in flight) until a full page comes.
//
// A busy answer (429, 503) is the service asking to wait, not a failed page: the walk goes
// back to one request at a time for the rest of the walk, lets what is still in flight come
// in, waits on `clock` for what the answer's Retry-After asks (kFirstBusyWait, doubling for
// each busy answer the page had, when it names none), and asks for the page again. A page
// fails, as any other, at its (kBusyAnswersWaitedOut + 1)th busy answer, or at one that asks
// for a wait longer than kLongestBusyWait; busy answers waited out are never failed pages.
//
// The buffer and the report are those of a walk of one request at a time. Returns false,
// with the buffer as it is, when `stopping` was set (set it, then interrupt the clock, to
// end a wait); requests in flight are then abandoned.
bool CollectSongPages(HttpClient& http, const Text& homepageText, WalkValues& walk,
                      Text& pageBuffer, const std::atomic<bool>& stopping, Clock& clock);

// Receives the song-list pages a walk reads, in order, each as it becomes a line of the
// page buffer: decoded, its line breaks made spaces, without the line's end.
using PageSink = std::function<void(std::string_view page)>;

// The walk of CollectSongPages, each page handed to `sink` instead of appended to a page
// buffer, and no format word rewritten: the same requests, report and WalkValues. For a
// caller that takes what it needs from each page as it comes (ListSinger, with
// ColumnLines) and so never holds the buffer.
bool WalkSongPages(HttpClient& http, const Text& homepageText, WalkValues& walk,
                   const PageSink& sink, const std::atomic<bool>& stopping, Clock& clock);

// The user id on a homepage: the text between "userid = '" and the next "'"; without that
// quote on the marker's line, the rest of the line; without the marker, the empty text.
Text UserIdFromHomepage(std::string_view homepage);

// The format words a page writes for a video and for an audio recording.
inline constexpr std::string_view kVideoFormatWord = "inline";
inline constexpr std::string_view kAudioFormatWord = "none";

// Every "inline" becomes 视频 and then every "none" becomes 音乐, in the whole buffer,
// case-sensitive. Done in place in one pass, which is the same: the two words cannot
// overlap, and the GB18030 words put in hold no ASCII byte, so the first rewrite neither
// makes nor breaks an occurrence of the second word.
void RewriteFormatWords(Text& buffer);

// True when the page holds the empty-list mark "[]" as JSON structure: an empty array
// anywhere in the page, but not the two characters inside a quoted string (a song named
// "[]", or the brackets written as escapes inside one). Judged on the page as it arrived.
bool HoldsEmptyList(std::string_view page);

// The works a page holds: the places where the page, as it came, holds "songname" with its
// quotes (each work's name key).
int WorksOnPage(std::string_view page);

// What a walk learns of the service's page size from the pages it reads, in order: the
// number of works the first two answered pages in a row to hold the same number, not zero,
// hold. A page holding at least that many is full: more pages are to be expected after it.
class PageSizeLearner {
  public:
    // The next page in order: its works, or nothing when it failed.
    void Read(std::optional<int> works);
    // The page size, once it is known.
    std::optional<int> Size() const { return size_; }
    // The latest page read was answered and full, by the page size known.
    bool LatestFull() const { return size_ && latest_ && *latest_ >= *size_; }

  private:
    std::optional<int> size_;
    std::optional<int> latest_;  // the works of the latest page; nothing when it failed
};

// Line breaks (CR, LF) inside a page become spaces, so that a page is one line of the page
// buffer and every capture of it one line of a column buffer, whatever its escapes held.
void FlattenLineBreaks(Text& page);

// At most this many song-list pages are requested in one walk.
inline constexpr int kMaxPages = 100;
// Song-list requests a walk keeps in flight at once.
inline constexpr int kPagesInFlight = 4;
// A walk gives up after this many failed pages in a row: the service is not answering.
inline constexpr int kMaxFailedPagesInARow = 3;
// Busy answers to one page that the walk waits out; the next one fails the page.
inline constexpr int kBusyAnswersWaitedOut = 4;
// The longest wait a busy answer's Retry-After may ask of the walk; a longer one fails the
// page at once.
inline constexpr std::chrono::seconds kLongestBusyWait{60};
// The wait after a busy answer that names none, doubled for each earlier one to the page.
inline constexpr std::chrono::milliseconds kFirstBusyWait{1000};

}  // namespace brelloq::service
