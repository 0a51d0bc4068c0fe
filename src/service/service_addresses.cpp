/*
 * Builds the service addresses the program requests, each id percent-encoded into its query value.
 * It also decides whether an address lies on a given host by letting libcurl parse it, with case
 * folded and a trailing dot dropped. IsServiceAddress is that test applied to kServiceHost.
 */
#include "service/service_addresses.h"

#include <algorithm>

#include <curl/curl.h>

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
    // This covers the case where nothing needs escaping; escapes grow the text further.
    encoded.reserve(id.size());
    // Each byte is encoded alone, so a multibyte character becomes several escapes, e.g. "a b&"
    // becomes "a%20b%26".
    for (char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            // High nibble then low nibble: byte 0x2F gives "%2F".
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

namespace brelloq {

bool IsAddressOnHost(const std::string& address, const std::string& host) {
    const auto startsWith = [&](std::string_view prefix) {
        return address.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), address.begin(),
                          [](char a, char b) { return a == text::FoldCase(b); });
    };
    // The scheme is matched whatever its case. With an empty host nothing matches.
    if (!(startsWith("http://") || startsWith("https://")) || host.empty()) {
        return false;
    }
    CURLU* url = curl_url();
    if (url == nullptr) {
        return false;
    }
    std::string wanted = host;
    // Both names are folded, so letter case in the host never decides the match.
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), text::FoldCase);
    bool onHost = false;
    char* parsedHost = nullptr;
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &parsedHost, 0) == CURLUE_OK) {
        std::string name(parsedHost);
        std::transform(name.begin(), name.end(), name.begin(), text::FoldCase);
        if (name.ends_with('.')) {
            name.pop_back();  // "changba.com." is the same host
        }
        onHost = name == wanted || (name.size() > wanted.size() && name.ends_with(wanted) &&
                                    name[name.size() - wanted.size() - 1] == '.');
        curl_free(parsedHost);
    }
    curl_url_cleanup(url);
    return onHost;
}

}  // namespace brelloq
