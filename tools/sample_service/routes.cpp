/*
 * Maps a request path to the normal Reply of the sample service: homepages under /u/, the
 * song-list and play-url endpoints, play pages under /s/, and audio under /media/. Route tries
 * these in a fixed order and falls back to a 404 page, and lookups go through the Catalogue's
 * three maps. Audio answers honour a single-range Range header and If-Range, within the
 * range-support and validator settings, and build only the asked bytes with AppendMedia. Unknown
 * users and works still get status 200 pages.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <span>

#include "pages.h"
#include "responses.h"
#include "sample_mp3.h"

namespace brelloq::sample {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
// Both endpoint paths must match exactly; a trailing slash sends them to the 404 page.
constexpr std::string_view kLoadMore = "/member/personcenter/loadmore.php";
constexpr std::string_view kLoadPlayUrl = "/member/personcenter/loadplayurl.php";

// A missing key reads as an empty string, so an absent parameter and an empty one act alike.
std::string Param(const httplib::Params& params, const std::string& key) {
    const auto found = params.find(key);
    return found == params.end() ? std::string() : found->second;
}

// The rest of `path` after `prefix`, without one trailing "/"; nullopt when it does not
// start so.
std::optional<std::string> After(const std::string& path, std::string_view prefix) {
    // For example, "/u/42/" gives "42". Only one slash is removed, so "/u/42//" gives "42/", and
    // "/u/" gives an empty id that finds nobody.
    if (!path.starts_with(prefix)) {
        return std::nullopt;
    }
    std::string rest = path.substr(prefix.size());
    if (rest.ends_with('/')) {
        rest.pop_back();
    }
    return rest;
}

Reply HomePageOf(const Catalogue& catalogue, const std::string& id) {
    const auto found = catalogue.byId.find(id);
    // An unknown id still answers status 200, with the not-found page.
    if (found == catalogue.byId.end()) {
        return {200, kHtml, UserNotFoundPage()};
    }
    return {200, kHtml, HomePage(*found->second, found->second->userId)};
}

// Page n of the singer's works; "[]" past the last page, for a user nobody has, and for a
// page number that is not one.
Reply SongListOf(const Catalogue& catalogue, const httplib::Params& params) {
    Reply reply{200, kHtml, "[]"};
    const auto found = catalogue.byUserId.find(Param(params, "userid"));
    const std::string number = Param(params, "pageNum");
    long long page = -1;
    // The whole parameter must parse as a non-negative integer. "2x", "+1", "-1" and a missing
    // pageNum all yield "[]".
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), page);
    if (found == catalogue.byUserId.end() || error != std::errc{} ||
        end != number.data() + number.size() || page < 0) {
        return reply;
    }
    const Singer& singer = *found->second;
    // Raw pages, when present, are served verbatim by index, and works and pageSize are ignored.
    if (!singer.rawPages.empty()) {
        if (static_cast<std::size_t>(page) < singer.rawPages.size()) {
            reply.body = singer.rawPages[static_cast<std::size_t>(page)];
        }
        return reply;
    }
    const auto size = static_cast<long long>(singer.works.size());
    // Ceiling division, with pageSize assumed positive. With 12 works and pageSize 5 there are 3
    // pages, so page 3 yields "[]".
    if (page >= (size + singer.pageSize - 1) / singer.pageSize) {
        return reply;
    }
    const long long first = page * singer.pageSize;
    // The last page may be short: page 2 of 12 works starts at 10 and holds min(5, 2) = 2 works.
    const long long count = std::min<long long>(singer.pageSize, size - first);
    reply.body = SongListPage(
        std::span<const Work>(singer.works)
            .subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
    return reply;
}

Reply PlayUrlOf(const Catalogue& catalogue, const httplib::Params& params) {
    const std::string workId = Param(params, "wid");
    const bool known = catalogue.byWorkId.contains(workId);
    // An unknown wid answers status 200 with an empty body.
    return {200, "text/plain; charset=utf-8", known ? PlayUrlAnswer(workId) : std::string()};
}

Reply PlayPageOf(const Catalogue& catalogue, const std::string& workId,
                 std::string_view mediaBaseUrl) {
    const auto found = catalogue.byWorkId.find(workId);
    if (found == catalogue.byWorkId.end()) {
        return {200, kHtml, WorkNotFoundPage()};
    }
    const Catalogue::Place& place = found->second;
    return {200, kHtml, PlayPage(*place.singer, place.singer->works[place.index], mediaBaseUrl)};
}

// Strips only spaces and tabs, the whitespace allowed around header values.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Digits only; a number too large for size_t reads as the largest one.
std::optional<std::size_t> Number(std::string_view digits) {
    std::size_t value = 0;
    // from_chars rejects a sign, so "-5" fails. An out-of-range value becomes the maximum:
    // "bytes=99999999999999999999999-" becomes unsatisfiable, and an oversized last byte clamps to
    // the end.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || end != digits.data() + digits.size() ||
        (error != std::errc{} && error != std::errc::result_out_of_range)) {
        return std::nullopt;
    }
    return error == std::errc{} ? value : std::numeric_limits<std::size_t>::max();
}

// What a Range header asks of a body of `total` bytes.
struct Asked {
    // A default-constructed Asked means the whole body, so `return {}` below means the header is
    // ignored.
    enum Kind { Whole, Part, Unsatisfiable } kind = Whole;
    std::size_t first = 0;
    std::size_t last = 0;  // inclusive
};

// One range of "bytes=first-last", "bytes=first-" or "bytes=-suffix"; anything else (no
// header, another unit, several ranges, a malformed one) asks for the whole body.
Asked AskedRange(std::string_view header, std::size_t total) {
    header = Trimmed(header);
    constexpr std::string_view kUnit = "bytes=";
    // The unit is matched case-insensitively, so "Bytes=" and "BYTES=" are accepted.
    if (header.size() < kUnit.size() ||
        !std::equal(kUnit.begin(), kUnit.end(), header.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        return {};
    }
    const std::string_view bounds = header.substr(kUnit.size());
    const std::size_t dash = bounds.find('-');
    if (dash == std::string_view::npos || bounds.find(',') != std::string_view::npos) {
        return {};
    }
    const std::string_view firstText = Trimmed(bounds.substr(0, dash));
    const std::string_view lastText = Trimmed(bounds.substr(dash + 1));
    const auto first = Number(firstText);
    const auto last = Number(lastText);
    // Rejects text that is not digits on either side, and "bytes=-" with both sides empty.
    if ((!firstText.empty() && !first) || (!lastText.empty() && !last) || (!first && !last)) {
        return {};
    }
    if (!first) {  // the last *last bytes
        // With total 1000, "-300" gives 700 to 999 and "-5000" gives 0 to 999. "-0", or any suffix
        // of an empty body, is unsatisfiable.
        if (*last == 0 || total == 0) {
            return {Asked::Unsatisfiable};
        }
        return {Asked::Part, total - std::min(*last, total), total - 1};
    }
    // A reversed range such as "500-100" is ignored rather than refused.
    if (last && *last < *first) {
        return {};
    }
    // With total 1000, "1000-" is unsatisfiable, while "900-5000" clamps to 900 to 999.
    if (*first >= total) {
        return {Asked::Unsatisfiable};
    }
    return {Asked::Part, *first, last ? std::min(*last, total - 1) : total - 1};
}

// The work's audio, or the part of it a Range header asks for.
Reply MediaOf(const Catalogue& catalogue, const std::string& file, const httplib::Request& request,
              const RouteSettings& settings) {
    // Drops the last four characters as the extension; Route only calls this for names longer than
    // four characters.
    const std::string workId = file.substr(0, file.size() - 4);
    const auto found = catalogue.byWorkId.find(workId);
    // "sample" is served even when no work has that id, using the bare recording's size.
    if (!file.ends_with(".mp3") || (workId != "sample" && found == catalogue.byWorkId.end())) {
        return {404, kHtml, NotFoundPage()};
    }
    const std::size_t size = found != catalogue.byWorkId.end()
                                 ? MediaSizeOf(found->second.singer->works[found->second.index])
                                 : SampleMp3().size();
    // Revision 0 applies when no revisions map is set or the work is not in it.
    int revision = 0;
    if (settings.revisions != nullptr) {
        if (const auto r = settings.revisions->find(workId); r != settings.revisions->end()) {
            revision = r->second;
        }
    }
    // The key, not the bare id, goes to AppendMedia, so a new revision changes the frame text
    // while the recording bytes stay the same.
    const std::string key = MediaKey(workId, revision);
    // Validators that change with the revision: a quoted tag and a date a day later each time.
    const std::string etag = "\"" + key + "-" + std::to_string(size) + "\"";
    const std::string lastModified =
        "Mon, " + std::to_string(10 + revision % 18) + " Jan 2022 08:00:00 GMT";
    Reply reply{200, "audio/mpeg", {}};
    if (settings.validators) {
        reply.headers.emplace("ETag", etag);
        reply.headers.emplace("Last-Modified", lastModified);
    }
    // Without range support the full body is always sent with status 200 and no Accept-Ranges,
    // whatever Range says.
    if (!settings.rangeSupport) {
        AppendMedia(reply.body, key, 0, size);
        return reply;
    }
    reply.headers.emplace("Accept-Ranges", "bytes");
    // A missing header reads as empty and asks for the whole body.
    Asked asked = AskedRange(request.get_header_value("Range"), size);
    // If-Range: the range only when the validator still names this revision.
    if (const std::string ifRange = request.get_header_value("If-Range");
        !ifRange.empty() &&
        !(settings.validators && (ifRange == etag || ifRange == lastModified))) {
        // An If-Range that matches neither validator exactly, or any If-Range when validators are
        // off, drops the range, and the full body goes out with status 200.
        asked = {};
    }
    switch (asked.kind) {
        case Asked::Whole:
            AppendMedia(reply.body, key, 0, size);
            break;
        case Asked::Part:
            // The Content-Range last byte is inclusive: bytes 0-99 of a 1000-byte body give "bytes
            // 0-99/1000" and a 100-byte body.
            reply.status = 206;
            reply.headers.emplace("Content-Range", "bytes " + std::to_string(asked.first) + "-" +
                                                       std::to_string(asked.last) + "/" +
                                                       std::to_string(size));
            // Adds one because AppendMedia takes an exclusive end.
            AppendMedia(reply.body, key, asked.first, asked.last + 1);
            break;
        case Asked::Unsatisfiable:
            // The audio body is replaced by a short HTML page, and the validator headers added
            // above remain.
            reply.status = 416;
            reply.contentType = kHtml;
            reply.body = ShortPage(416, "Range Not Satisfiable", "请求的范围超出了文件的大小");
            reply.headers.emplace("Content-Range", "bytes */" + std::to_string(size));
            break;
    }
    return reply;
}

}  // namespace

// Revision 0 or below uses the plain id, so an unrevised work and revision 0 share a body.
std::string MediaKey(const std::string& workId, int revision) {
    return revision > 0 ? workId + "~" + std::to_string(revision) : workId;
}

Reply Route(const Catalogue& catalogue, const httplib::Request& request,
            const RouteSettings& settings) {
    const std::string& path = request.path;
    const httplib::Params& params = request.params;
    // Prefixes are tried in this order. Only "/u/", "/s/" and "/media/" accept a suffix; the two
    // endpoints must match whole.
    if (const auto id = After(path, "/u/")) {
        return HomePageOf(catalogue, *id);
    }
    if (path == kLoadMore) {
        return SongListOf(catalogue, params);
    }
    if (path == kLoadPlayUrl) {
        return PlayUrlOf(catalogue, params);
    }
    if (const auto workId = After(path, "/s/")) {
        return PlayPageOf(catalogue, *workId, settings.mediaBaseUrl);
    }
    // The name must be longer than four characters, so "/media/.mp3" falls through to the 404 page
    // and MediaOf always gets a non-empty id.
    if (const auto file = After(path, "/media/"); file && file->size() > 4) {
        return MediaOf(catalogue, *file, request, settings);
    }
    return {404, kHtml, NotFoundPage()};
}

}  // namespace brelloq::sample
