#pragma once

#include "text/text.h"

namespace brelloq::service {

// The user id on a homepage: the text between "userid = '" and the next "'"; without that
// quote on the marker's line, the rest of the line; without the marker, the empty text.
Text UserIdFromHomepage(std::string_view homepage);

// Every "inline" becomes 视频 and then every "none" becomes 音乐, in the whole buffer,
// case-sensitive. Done in place in one pass, which is the same: the two words cannot
// overlap, and the GB18030 words put in hold no ASCII byte, so the first rewrite neither
// makes nor breaks an occurrence of the second word.
void RewriteFormatWords(Text& buffer);

// At most this many song-list pages are requested in one walk.
inline constexpr int kMaxPages = 100;

}  // namespace brelloq::service
