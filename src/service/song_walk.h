#pragma once

#include "text/text.h"

namespace brelloq::service {

// The user id on a homepage: the text between "userid = '" and the next "'"; without that
// quote on the marker's line, the rest of the line; without the marker, the empty text.
Text UserIdFromHomepage(std::string_view homepage);

// At most this many song-list pages are requested in one walk.
inline constexpr int kMaxPages = 100;

}  // namespace brelloq::service
