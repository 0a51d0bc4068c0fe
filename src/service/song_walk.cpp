// The second stage: the user id, the walk over the song-list pages, then the name column.

#include "service/song_walk.h"

#include "app/fetch_pipeline.h"
#include "app/status_texts.h"
#include "service/service_addresses.h"
#include "songlist/column_fill.h"
#include "textdecode/unicode_escapes.h"

namespace brelloq {
namespace service {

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

}  // namespace service

void CollectSongs(FetchPipeline& pipeline) {
    PipelineState& state = pipeline.state;
    state.userId = service::UserIdFromHomepage(state.homepageText);

    // Strictly one request after another, each after the previous page was decoded and
    // tested; the end-of-list mark is looked for in the decoded page.
    for (int page = 0; page < service::kMaxPages; ++page) {
        if (pipeline.stopping) {
            return;
        }
        const Bytes body = pipeline.http.Get(service::SongListAddress(page, state.userId));
        state.lastPageText = DecodeUnicodeEscapes(body);
        if (text::Find(state.lastPageText, "[]") != -1) {
            break;
        }
        state.pageBuffer.append(state.lastPageText).append("\r\n");
    }
    state.pageBuffer = text::ReplaceAll(state.pageBuffer, "inline", texts::VideoWord());
    state.pageBuffer = text::ReplaceAll(state.pageBuffer, "none", texts::AudioWord());

    FillListColumn(pipeline, kSongNamePattern, state.nameBuffer, 0, /*appendRows=*/true);
    StartStage(pipeline, &CollectWorkIds);
}

}  // namespace brelloq
