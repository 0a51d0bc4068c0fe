#include <algorithm>
#include <charconv>
#include <optional>
#include <span>

#include "pages.h"
#include "responses.h"
#include "sample_mp3.h"

namespace brelloq::sample {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr std::string_view kLoadMore = "/member/personcenter/loadmore.php";
constexpr std::string_view kLoadPlayUrl = "/member/personcenter/loadplayurl.php";

std::string Param(const httplib::Params& params, const std::string& key) {
    const auto found = params.find(key);
    return found == params.end() ? std::string() : found->second;
}

// The rest of `path` after `prefix`, without one trailing "/"; nullopt when it does not
// start so.
std::optional<std::string> After(const std::string& path, std::string_view prefix) {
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
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), page);
    if (found == catalogue.byUserId.end() || error != std::errc{} ||
        end != number.data() + number.size() || page < 0) {
        return reply;
    }
    const Singer& singer = *found->second;
    const auto size = static_cast<long long>(singer.works.size());
    if (page >= (size + singer.pageSize - 1) / singer.pageSize) {
        return reply;
    }
    const long long first = page * singer.pageSize;
    const long long count = std::min<long long>(singer.pageSize, size - first);
    reply.body = SongListPage(
        std::span<const Work>(singer.works)
            .subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
    return reply;
}

Reply PlayUrlOf(const Catalogue& catalogue, const httplib::Params& params) {
    const std::string workId = Param(params, "wid");
    const bool known = catalogue.byWorkId.contains(workId);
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

Reply MediaOf(const Catalogue& catalogue, const std::string& file) {
    const std::string workId = file.substr(0, file.size() - 4);
    if (file.ends_with(".mp3") && (workId == "sample" || catalogue.byWorkId.contains(workId))) {
        return {200, "audio/mpeg", std::string(SampleMp3())};
    }
    return {404, kHtml, NotFoundPage()};
}

}  // namespace

Reply Route(const Catalogue& catalogue, const std::string& path, const httplib::Params& params,
            std::string_view mediaBaseUrl) {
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
        return PlayPageOf(catalogue, *workId, mediaBaseUrl);
    }
    if (const auto file = After(path, "/media/"); file && file->size() > 4) {
        return MediaOf(catalogue, *file);
    }
    return {404, kHtml, NotFoundPage()};
}

}  // namespace brelloq::sample
