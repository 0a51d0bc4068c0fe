#pragma once

// The addresses the program requests from the service, and how ids go into them.

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

namespace brelloq::service {

inline constexpr std::string_view kServiceHost = "changba.com";

// What a typed homepage address must contain: "http://changba.com/u/".
Text HomepageAddressMark();

// "http://changba.com/member/personcenter/loadmore.php?pageNum=<page>&type=0&userid=<id>"
Text SongListAddress(std::uint64_t pageIndex, std::string_view userId);

// "http://changba.com/member/personcenter/loadplayurl.php?wid=<id>"
Text PlayUrlAddress(std::string_view workId);

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX, so that an id taken from a page or a
// list cell stays one query value and cannot add parameters or break the address.
Text PercentEncode(std::string_view id);

// True for an http(s) address on the service's host or one of its subdomains.
bool IsServiceAddress(const Text& address);

}  // namespace brelloq::service

namespace brelloq {

// True for an http or https address whose host is `host` or one of its subdomains, as
// libcurl itself would parse it. Letter case in the scheme and the host does not matter;
// a user name before the host ("changba.com@elsewhere") does not make it the host.
bool IsAddressOnHost(const std::string& address, const std::string& host);

}  // namespace brelloq
