#include "service/service_addresses.h"

#include "service/http_client.h"

namespace brelloq::service {

Text HomepageAddressMark() {
    return "http://" + Text(kServiceHost) + "/u/";
}

Text SongListAddress(std::uint64_t pageIndex, std::string_view userId) {
    return "http://" + Text(kServiceHost) +
           "/member/personcenter/loadmore.php?pageNum=" + text::DecimalText(pageIndex) +
           "&type=0&userid=" + PercentEncode(userId);
}

Text PlayUrlAddress(std::string_view workId) {
    return "http://" + Text(kServiceHost) +
           "/member/personcenter/loadplayurl.php?wid=" + PercentEncode(workId);
}

Text PercentEncode(std::string_view id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    Text encoded;
    encoded.reserve(id.size());
    for (char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

bool IsServiceAddress(const Text& address) {
    return IsAddressOnHost(address, std::string(kServiceHost));
}

}  // namespace brelloq::service
