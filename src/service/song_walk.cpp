// The second stage: the user id, the walk over the song-list pages, then the name column.

#include "service/song_walk.h"

#include <algorithm>
#include <cstring>

#include "app/fetch_pipeline.h"
#include "app/status_texts.h"
#include "service/service_addresses.h"
#include "songlist/column_fill.h"
#include "textdecode/unicode_escapes.h"

namespace brelloq {
namespace {

constexpr std::size_t kBufferReserveLimit = 32 * 1024 * 1024;

}  // namespace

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

void RewriteFormatWords(Text& buffer) {
    constexpr std::string_view kVideo = "inline";
    constexpr std::string_view kAudio = "none";
    const Text& video = texts::VideoWord();
    const Text& audio = texts::AudioWord();

    // The text shrinks or keeps its length, so it is rewritten in place: what is kept
    // moves down to `write`, never past bytes not yet read.
    char* const data = buffer.data();
    const std::string_view text(buffer);
    std::size_t nextVideo = text.find(kVideo);
    std::size_t nextAudio = text.find(kAudio);
    std::size_t read = 0;
    std::size_t write = 0;
    auto keepUpTo = [&](std::size_t end) {
        std::memmove(data + write, data + read, end - read);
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
            nextVideo = text.find(kVideo, read);
        } else {
            nextAudio = text.find(kAudio, read);
        }
    }
    keepUpTo(text.size());
    buffer.resize(write);
}

}  // namespace service

void CollectSongs(FetchPipeline& pipeline) {
    PipelineState& state = pipeline.state;
    state.userId = service::UserIdFromHomepage(state.homepageText);

    // Strictly one request after another, each after the previous page was decoded and
    // tested; the end-of-list mark is looked for in the decoded page.
    for (int page = 0; page < service::kMaxPages; ++page) {
        if (pipeline.stopping) {
            pipeline.gate.Abandon();
            return;
        }
        const Bytes body = pipeline.http.Get(service::SongListAddress(page, state.userId));
        state.lastPageText = DecodeUnicodeEscapes(body);
        if (text::Find(state.lastPageText, "[]") != -1) {
            break;
        }
        if (state.pageBuffer.empty()) {
            // Room for a whole walk of pages like the first, up front: a buffer that grows
            // by doubling copies itself and touches fresh memory each time.
            state.pageBuffer.reserve(std::min<std::size_t>(
                kBufferReserveLimit, (state.lastPageText.size() + 2) * service::kMaxPages));
        }
        state.pageBuffer.append(state.lastPageText).append("\r\n");
    }
    service::RewriteFormatWords(state.pageBuffer);

    FillListColumn(pipeline, kSongNamePattern, state.nameBuffer, 0, /*appendRows=*/true);
    StartStage(pipeline, &CollectWorkIds);
}

}  // namespace brelloq
