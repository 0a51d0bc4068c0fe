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

// True when the page holds the empty-list mark "[]" as JSON structure: an empty array
// anywhere in the page, but not the two characters inside a quoted string (a song named
// "[]", or the brackets written as escapes inside one). Judged on the page as it arrived.
bool HoldsEmptyList(std::string_view page);

// Line breaks (CR, LF) inside a page become spaces, so that a page is one line of the page
// buffer and every capture of it one line of a column buffer, whatever its escapes held.
void FlattenLineBreaks(Text& page);

// At most this many song-list pages are requested in one walk.
inline constexpr int kMaxPages = 100;
// A walk gives up after this many failed pages in a row: the service is not answering.
inline constexpr int kMaxFailedPagesInARow = 3;

}  // namespace brelloq::service
