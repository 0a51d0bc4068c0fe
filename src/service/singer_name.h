#pragma once

// The singer's name on a homepage, whose title reads "<name>的个人主页- 唱吧，…".

#include <string>

#include "text/text.h"

namespace brelloq::service {

// The name before "的个人主页" in the homepage's <title> (`page` in GB18030), as UTF-8: its
// HTML character references decoded, control characters and runs of white space made one
// space, trimmed, at most 200 bytes (cut between characters). Empty when the page has no
// title or its title no such name.
std::string SingerOfHomepage(const Text& page);

}  // namespace brelloq::service
