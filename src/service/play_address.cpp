#include "service/play_address.h"

#include "service/service_addresses.h"
#include "text/charset.h"

namespace brelloq {

Text PlayPageAddressOf(const Text& answer) {
    const std::int64_t cut = text::Find(answer, "?");
    return text::Left(answer, cut - 1);
}

Text MediaAddressOf(const Text& playPage) {
    constexpr std::string_view kMarker = "var a=\"";
    constexpr std::string_view kExtension = ".mp3";
    const std::int64_t marker = text::Find(playPage, kMarker);
    if (marker == -1) {
        return {};
    }
    const std::int64_t extension = text::Find(playPage, kExtension, marker);
    if (extension == -1) {
        return {};
    }
    const std::int64_t from = marker + static_cast<std::int64_t>(kMarker.size());
    const std::int64_t through = extension + static_cast<std::int64_t>(kExtension.size());
    return text::Middle(playPage, from, through - from);
}

Text ResolvePlayAddress(HttpClient& http, const Text& workId) {
    const Text playPageAddress = PlayPageAddressOf(http.Get(service::PlayUrlAddress(workId)));
    if (playPageAddress.empty() || !service::IsServiceAddress(playPageAddress)) {
        return {};
    }
    return MediaAddressOf(charset::Utf8ToGb18030(http.Get(playPageAddress)));
}

}  // namespace brelloq
