// The walk over a singer's song-list pages.

#include "service/song_walk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "ports/program_texts.h"
#include "service/service_addresses.h"
#include "textdecode/unicode_escapes.h"

namespace brelloq::service {
namespace {

constexpr std::size_t kBufferReserveLimit = 32 * 1024 * 1024;

// The service asks to wait: too many requests, or not available for now.
bool IsBusy(const HttpResponse& answer) {
    return answer.complete && (answer.status == 429 || answer.status == 503);
}

// How long to wait before asking again for a page that has had `count` busy answers, the
// latest `answer`: what it asked for, else kFirstBusyWait doubled for each earlier one.
// Nothing when it asks for longer than the walk waits.
std::optional<std::chrono::milliseconds> BusyWait(const HttpResponse& answer, int count) {
    if (answer.retryAfter) {
        if (*answer.retryAfter > kLongestBusyWait) {
            return std::nullopt;
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(*answer.retryAfter);
    }
    return kFirstBusyWait * (1 << std::min(count - 1, 16));
}

}  // namespace

Text UserIdFromHomepage(std::string_view homepage) {
    constexpr std::string_view kMarker = "userid = '";
    const std::int64_t marker = text::Find(homepage, kMarker);
    if (marker == -1) {
        return {};
    }
    const std::size_t from = static_cast<std::size_t>(marker - 1) + kMarker.size();
    const std::size_t end = homepage.find_first_of("'\r\n", from);
    return Text(homepage.substr(from, end == std::string_view::npos ? end : end - from));
}

bool HoldsEmptyList(std::string_view page) {
    // Most pages hold no "[]" at all: one fast search says so. Only a page that does is
    // read for its structure.
    if (page.find("[]") == std::string_view::npos) {
        return false;
    }
    bool inString = false;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const char c = page[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character, a quote included, stays inside the string
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' && i + 1 < page.size() && page[i + 1] == ']') {
            return true;
        }
    }
    return false;
}

int WorksOnPage(std::string_view page) {
    // Found by the 'g' of "songname": a page writes every character beyond ASCII as an
    // escape of hexadecimal digits, so 'g' stands in little but the keys.
    constexpr std::string_view kWork = "\"songname\"";
    constexpr std::size_t kAnchor = 4;
    static_assert(kWork[kAnchor] == 'g' && kWork.find('g') == kAnchor);
    int works = 0;
    const char* const end = page.data() + page.size();
    for (const char* at = page.data() + std::min(kAnchor, page.size());
         (at = static_cast<const char*>(
              std::memchr(at, 'g', static_cast<std::size_t>(end - at)))) != nullptr;
         ++at) {
        const char* start = at - kAnchor;
        if (static_cast<std::size_t>(end - start) >= kWork.size() &&
            std::string_view(start, kWork.size()) == kWork) {
            ++works;
        }
    }
    return works;
}

void PageSizeLearner::Read(std::optional<int> works) {
    if (!size_ && works && *works > 0 && works == latest_) {
        size_ = works;
    }
    latest_ = works;
}

void FlattenLineBreaks(Text& page) {
    for (const char lineBreak : {'\r', '\n'}) {
        char* const end = page.data() + page.size();
        for (char* at = page.data();
             (at = static_cast<char*>(
                  std::memchr(at, lineBreak, static_cast<std::size_t>(end - at)))) != nullptr;) {
            *at++ = ' ';
        }
    }
}

void RewriteFormatWords(Text& buffer) {
    constexpr std::string_view kVideo = kVideoFormatWord;
    constexpr std::string_view kAudio = kAudioFormatWord;
    const Text& video = texts::VideoWord();
    const Text& audio = texts::AudioWord();

    // The text shrinks or keeps its length, so it is rewritten in place: what is kept
    // moves down to `write`, never past bytes not yet read.
    char* const data = buffer.data();
    const std::string_view whole(buffer);
    std::size_t nextVideo = text::FindBytes(whole, kVideo);
    std::size_t nextAudio = text::FindBytes(whole, kAudio);
    std::size_t read = 0;
    std::size_t write = 0;
    auto keepUpTo = [&](std::size_t end) {
        if (write != read) {  // until the first "inline", everything stays where it is
            std::memmove(data + write, data + read, end - read);
        }
        write += end - read;
        read = end;
    };
    while (nextVideo != std::string_view::npos || nextAudio != std::string_view::npos) {
        const bool isVideo = nextVideo < nextAudio;
        keepUpTo(isVideo ? nextVideo : nextAudio);
        const Text& word = isVideo ? video : audio;
        std::memcpy(data + write, word.data(), word.size());
        write += word.size();
        read += isVideo ? kVideo.size() : kAudio.size();
        if (isVideo) {
            nextVideo = text::FindBytes(whole, kVideo, read);
        } else {
            nextAudio = text::FindBytes(whole, kAudio, read);
        }
    }
    keepUpTo(whole.size());
    buffer.resize(write);
}

bool CollectSongPages(HttpClient& http, const Text& homepageText, WalkValues& walk,
                      Text& pageBuffer, const std::atomic<bool>& stopping, Clock& clock) {
    const bool walked = WalkSongPages(
        http, homepageText, walk,
        [&pageBuffer](std::string_view page) {
            if (pageBuffer.empty()) {
                // Room for a whole walk of pages like the first, and some slack, up front: a
                // buffer that grows by doubling copies itself and touches fresh memory each
                // time.
                pageBuffer.reserve(std::min<std::size_t>(kBufferReserveLimit,
                                                         (page.size() + 2) * kMaxPages * 9 / 8));
            }
            pageBuffer.append(page).append("\r\n");
        },
        stopping, clock);
    if (walked) {
        RewriteFormatWords(pageBuffer);
    }
    return walked;
}

bool WalkSongPages(HttpClient& http, const Text& homepageText, WalkValues& walk,
                   const PageSink& sink, const std::atomic<bool>& stopping, Clock& clock) {
    walk.userId = UserIdFromHomepage(homepageText);
    walk.report = {};

    // Pages are asked for ahead, up to kPagesInFlight at once, but read strictly in page
    // order, each after the one before was decoded and tested, exactly as a walk of one
    // request at a time reads them: a page that fails is reported and becomes a line of the
    // buffer; the walk ends at the empty-list mark, after 100 pages, or when pages keep
    // failing. Answers for pages past the end are dropped, their requests abandoned.
    std::unique_ptr<HttpFlight> flight = http.Flight(kPagesInFlight);
    std::map<int, HttpResponse> ahead;  // answers that came before their turn
    PageSizeLearner pageSize;
    int width = 1;      // one page at a time, until full pages of a known size come
    bool busy = false;  // the service said so: one at a time from then on
    int asked = 0;      // the next page to ask for
    int failedInARow = 0;
    std::map<int, int> busyAnswers;                  // by page, those waited out and the last
    std::set<int> askAgain;                          // pages whose busy answer is being waited out
    std::chrono::steady_clock::time_point resumeAt;  // no page is asked for again before

    const auto address = [&walk](int page) {
        return SongListAddress(static_cast<std::uint64_t>(page), walk.userId);
    };
    // The next answer to come in: a busy one is waited out, its page asked for again at its
    // turn; any other is the page's answer, read at its turn.
    const auto takeNext = [&] {
        auto [key, answer] = flight->Next();
        if (IsBusy(answer)) {
            busy = true;
            width = 1;
            const int count = ++busyAnswers[key];
            if (const auto wait = BusyWait(answer, count); wait && count <= kBusyAnswersWaitedOut) {
                resumeAt = std::max(resumeAt, std::chrono::steady_clock::now() + *wait);
                askAgain.insert(key);
                return;
            }
        }
        ahead.emplace(key, std::move(answer));
    };

    for (int page = 0; page < kMaxPages; ++page) {
        if (stopping) {
            return false;
        }
        for (; asked < kMaxPages && asked - page < width; ++asked) {
            flight->Start(asked, address(asked));
        }
        while (!ahead.contains(page)) {
            if (askAgain.contains(page)) {
                // One request at a time from here on: what is still in flight comes in
                // first, then the wait the service asked for, then the page alone.
                while (flight->InFlight() > 0 && !stopping) {
                    takeNext();
                }
                const auto left = resumeAt - std::chrono::steady_clock::now();
                if (left.count() > 0 && !stopping) {
                    clock.Wait(std::chrono::ceil<std::chrono::milliseconds>(left));
                }
                resumeAt = {};  // waited out, whatever the clock (a test's may not take time)
                if (stopping) {
                    return false;
                }
                askAgain.erase(page);
                flight->Start(page, address(page));
                continue;
            }
            takeNext();
            if (stopping) {
                return false;
            }
        }
        const HttpResponse response = std::move(ahead.extract(page).mapped());

        ++walk.report.pagesRequested;
        const bool answered = response.Succeeded();
        if (!answered) {
            walk.report.failedPages.push_back(
                {page, address(page),
                 response.complete ? "HTTP " + std::to_string(response.status) : response.error});
        }
        DecodeUnicodeEscapes(response.body, walk.lastPageText);
        if (answered && HoldsEmptyList(response.body)) {
            break;
        }
        FlattenLineBreaks(walk.lastPageText);
        sink(walk.lastPageText);
        failedInARow = answered ? 0 : failedInARow + 1;
        if (failedInARow == kMaxFailedPagesInARow) {
            walk.report.stoppedEarly = true;
            break;
        }
        if (answered) {
            // A full page: more are to be expected, asked for ahead. A short one is the last
            // before the end mark: the next page alone. A failed page changes nothing.
            pageSize.Read(WorksOnPage(response.body));
            width = !busy && pageSize.LatestFull() ? kPagesInFlight : 1;
        } else {
            pageSize.Read(std::nullopt);
        }
    }
    flight.reset();  // pages asked for past the end are abandoned
    return true;
}

}  // namespace brelloq::service
