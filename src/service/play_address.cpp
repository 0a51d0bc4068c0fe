#include "service/play_address.h"

#include "service/service_addresses.h"
#include "text/charset.h"

namespace brelloq {

Text ResolvePlayAddress(HttpClient& http, const Text& workId) {
    constexpr std::string_view kMarker = "var a=\"";
    constexpr std::string_view kExtension = ".mp3";

    const Bytes answer = http.Get(service::PlayUrlAddress(workId));
    const std::int64_t cut = text::Find(answer, "?");
    const Text playPageAddress = text::Left(answer, cut - 1);
    if (playPageAddress.empty() || !service::IsServiceAddress(playPageAddress)) {
        return {};
    }

    const Text page = charset::Utf8ToGb18030(http.Get(playPageAddress));
    const std::int64_t marker = text::Find(page, kMarker);
    if (marker == -1) {
        return {};
    }
    const std::int64_t end = text::Find(page, kExtension, marker);
    return text::Middle(page, marker + 7, end - marker - 3);
}

}  // namespace brelloq
