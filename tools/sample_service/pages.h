#pragma once

// The bodies the sample service answers with, written like the real service's: UTF-8 HTML
// of a few kB with the markers the program looks for, the play-url answer, and audio.

#include <cstddef>
#include <string>
#include <string_view>

#include "sample_service.h"

namespace brelloq::sample {

// "&", "<", ">" and '"' as entities.
std::string HtmlEscape(std::string_view text);

// A singer's homepage: the title "<nickname>的个人主页- 唱吧，最时尚的手机KTV" and, when the
// singer's homepageHasMarker, the script line "var userid = '<userId>';" (the bytes as they
// are). `userId` is the singer's effective user id.
std::string HomePage(const Singer& singer, std::string_view userId);
// The page for an id nobody has: no homepage title.
std::string UserNotFoundPage();

// "http://changba.com/s/<workId>?&code=<letters>&from=pc"; the code depends on the id only.
std::string PlayUrlAnswer(std::string_view workId);

// A work's play page: "var a=\"<mediaBaseUrl><workId>.mp3\";" once inside a script, and no
// other ".mp3" before it.
std::string PlayPage(const Singer& singer, const Work& work, std::string_view mediaBaseUrl);
// The page for a work nobody has: no audio address.
std::string WorkNotFoundPage();

std::string NotFoundPage();     // any other address (status 404)
std::string ServerErrorPage();  // status 500
std::string RedirectPage(std::string_view location);
// Short pages without the site's frame, as a front server writes them: "<status> <reason>"
// as title and heading, and `message`.
std::string ShortPage(int status, std::string_view reason, std::string_view message);

// The size of the work's audio: its mediaSize, or 8 KiB to 4 MiB derived from its id.
std::size_t MediaSizeOf(const Work& work);
// Bytes [from, to) of MediaBody(workId, size) for any size of at least `to`, appended.
void AppendMedia(std::string& out, std::string_view workId, std::size_t from, std::size_t to);

}  // namespace brelloq::sample
