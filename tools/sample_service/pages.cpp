/*
 * Builds the HTML pages, the play-url answer and the audio bodies the sample service returns.
 * Every full page is PageHead, then SiteHeader, then page-specific markup, then SiteFooter, and
 * MessagePage wraps that frame around a single message for the not-found and error pages. Audio is
 * the bundled sample recording followed by repeated SilentFrame copies at fixed offsets, so
 * AppendMedia can produce any byte range of a body without building the whole body. Fnv1a turns
 * work ids into stable values for play codes and default media sizes.
 */
#include "pages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "sample_mp3.h"

namespace brelloq::sample {
namespace {

// Suffix shared by the HomePage and PlayPage titles, so both titles end with the same text.
constexpr std::string_view kSiteName = "唱吧，最时尚的手机KTV";

// 64-bit FNV-1a: starting from the offset basis, each byte is XORed in and the hash is multiplied
// by the FNV prime. Bytes are read as unsigned, so UTF-8 ids hash the same whether char is signed
// or not. The result is deterministic, so anything derived from an id is stable across runs.
std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (char c : text) {
        // Unsigned overflow wraps modulo 2^64, which the hash relies on.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return hash;
}

// A silent frame of the sample recording's kind (MPEG-2 layer III, 32 kbit/s, 22050 Hz,
// mono, no padding): the header, side information of zeros (no audio data, so every
// byte after it is ancillary and decoders skip it), then a line of text naming the work
// and the frame's offset in the body.
class SilentFrame {
  public:
    // Every frame, and so the repeating period after the recording, is this many bytes;
    // AppendMedia aligns frames on multiples of it.
    static constexpr std::size_t kSize = 104;

    // Built once per body: the header, zeroed side information, then the text. Only the offset
    // digits change afterwards, through At.
    explicit SilentFrame(std::string_view workId) {
        static constexpr unsigned char kHeader[] = {0xFF, 0xF3, 0x40, 0xC4};
        constexpr std::size_t kSideInformation = 9;
        // Dots fill whatever the text leaves between the digits and the closing newline.
        bytes_.fill('.');
        std::memcpy(bytes_.data(), kHeader, sizeof kHeader);
        std::memset(bytes_.data() + sizeof kHeader, 0, kSideInformation);
        // The text starts right after the 4 header bytes and 9 side-information bytes, at byte 13.
        std::size_t at = sizeof kHeader + kSideInformation;
        const auto put = [&](std::string_view text) {
            std::memcpy(bytes_.data() + at, text.data(), text.size());
            at += text.size();
        };
        constexpr std::string_view kOffset = ", offset ";
        put(" brelloq sample audio, work ");
        // The id is cut to fit, leaving room for the offset, the digits and the newline. The
        // prefix ends at byte 41, so at most 104 - 41 - 9 - 10 - 1 = 43 bytes of id are kept; a
        // 43-byte id puts the digits at bytes 93 to 102 and the newline at 103.
        put(workId.substr(0, kSize - at - kOffset.size() - kDigits - 1));  // 1: the newline
        put(kOffset);
        // Where At writes the ten offset digits.
        digits_ = at;
        // The last byte is a newline, so each frame ends one text line.
        bytes_.back() = '\n';
    }

    // The frame that starts `offset` bytes into the body.
    const char* At(std::size_t offset) {
        // Writes the offset right-aligned and zero-padded, from the last digit back: offset 12345
        // gives "0000012345". The buffer is shared, so the returned pointer shows this offset only
        // until the next At call.
        for (std::size_t i = kDigits; i-- > 0; offset /= 10) {
            bytes_[digits_ + i] = static_cast<char>('0' + offset % 10);
        }
        return bytes_.data();
    }

  private:
    // The fixed width keeps the text the same length whatever the offset.
    static constexpr std::size_t kDigits = 10;
    std::array<char, kSize> bytes_{};
    std::size_t digits_ = 0;
};

// The head every page shares, up to and including the <title> text.
std::string PageHead(std::string_view title, std::string_view description) {
    // The description goes into a double-quoted attribute and is escaped here. The title is
    // inserted as given, so callers escape it themselves.
    std::string page = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta http-equiv="X-UA-Compatible" content="IE=edge">
<meta name="renderer" content="webkit">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="keywords" content="唱吧,K歌,手机KTV,在线K歌,唱歌软件,翻唱,伴奏">
<meta name="description" content=")";
    page += HtmlEscape(description);
    page += R"(">
<link rel="shortcut icon" href="//static.changba.com/favicon.ico">
<link rel="stylesheet" href="//static.changba.com/css/base.css?v=20190506">
<link rel="stylesheet" href="//static.changba.com/css/header.css?v=20190506">
<link rel="stylesheet" href="//static.changba.com/css/userpage.css?v=20190506">
<script src="//static.changba.com/js/jquery-1.8.3.min.js"></script>
<title>)";
    page += title;
    page += "</title>\n</head>\n";
    return page;
}

// Opens <body>, which only SiteFooter closes, so each full page needs both.
std::string SiteHeader() {
    return R"(<body>
<div class="header">
  <div class="header-inner">
    <a class="logo" href="http://changba.com/" title="唱吧">唱吧</a>
    <ul class="nav">
      <li><a href="http://changba.com/">首页</a></li>
      <li><a href="http://changba.com/rank/">排行榜</a></li>
      <li><a href="http://changba.com/topic/">专题</a></li>
      <li><a href="http://changba.com/download/">下载唱吧</a></li>
    </ul>
    <form class="search" action="http://changba.com/search/" method="get">
      <input type="text" name="keyword" placeholder="搜索歌曲、歌手、用户">
      <button type="submit">搜索</button>
    </form>
    <div class="login"><a href="http://changba.com/login/">登录</a> | <a href="http://changba.com/register/">注册</a></div>
  </div>
</div>
)";
}

// Closes the body and html elements opened by SiteHeader and PageHead.
std::string SiteFooter() {
    return R"(<div class="footer">
  <p><a href="http://changba.com/about/">关于唱吧</a> | <a href="http://changba.com/jobs/">加入我们</a> | <a href="http://changba.com/agreement/">用户协议</a> | <a href="http://changba.com/privacy/">隐私政策</a> | <a href="http://changba.com/help/">帮助中心</a></p>
  <p>Copyright © 2012-2019 changba.com All Rights Reserved 北京密境和风科技有限公司</p>
  <p>京ICP备11033213号-1 京公网安备11010502024577号 网络文化经营许可证 京网文[2016]5062-649号</p>
</div>
<script src="//static.changba.com/js/stat.js?v=20190506"></script>
<script type="text/javascript">
  (function () {
    var s = document.createElement("script");
    s.src = "//static.changba.com/js/share.js?v=20190506";
    document.getElementsByTagName("head")[0].appendChild(s);
  })();
</script>
</body>
</html>
)";
}

// The message serves as both the meta description (escaped by PageHead) and the heading (inserted
// raw). Callers pass fixed text only.
std::string MessagePage(std::string_view title, std::string_view message) {
    std::string page = PageHead(title, message) + SiteHeader();
    page += "<div class=\"main error-page\">\n  <div class=\"error-box\">\n    <h2>";
    page += message;
    page += R"(</h2>
    <p>你可以 <a href="javascript:history.back();">返回上一页</a> 或者 <a href="http://changba.com/">去首页看看</a>。</p>
    <p>下载唱吧手机版，随时随地唱歌给朋友听。</p>
  </div>
</div>
)";
    return page + SiteFooter();
}

}  // namespace

// Single quotes pass through unchanged, so the output belongs in element text or double-quoted
// attributes. The reserve is only a lower bound, since entities grow the string.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string HomePage(const Singer& singer, std::string_view userId) {
    // Escaped once for the title, alt text and heading. The description gets the raw nickname
    // because PageHead escapes it, which avoids double escaping.
    const std::string nickname = HtmlEscape(singer.nickname);
    std::string page = PageHead(nickname + "的个人主页- " + std::string(kSiteName),
                                singer.nickname + "在唱吧的个人主页，快来听听TA唱的歌吧！");
    page += SiteHeader();
    // The work count is real; the follower and following counts and the signature are fixed text.
    page += R"(<div class="main userpage">
  <div class="userinfo">
    <img class="headphoto" src="http://aliimg.changba.com/cache/photo/)" +
            singer.id + R"(_200_200.jpg" alt=")" + nickname + R"(">
    <div class="info">
      <h1 class="nickname">)" +
            nickname + R"(</h1>
      <p class="stats"><span>作品 <em>)" +
            std::to_string(singer.works.size()) +
            R"(</em></span><span>粉丝 <em>1024</em></span><span>关注 <em>87</em></span></p>
      <p class="sign">唱歌是一种态度。</p>
    </div>
  </div>
  <div class="userPage-work">
    <h3>TA的作品</h3>
    <ul id="userPage-work-list" class="work-list">
)";
    // Only the first five works are listed here; the rest come from the load-more endpoint. A
    // singer with 12 works shows 5 items.
    const std::size_t shown = std::min<std::size_t>(singer.works.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        const Work& work = singer.works[i];
        page += "      <li><a href=\"http://changba.com/s/" + HtmlEscape(work.workId) + "\">" +
                HtmlEscape(work.songName) + "</a><span class=\"tag\">" +
                (work.video ? "视频" : "音乐") + "</span></li>\n";
    }
    // An empty singer gets a placeholder item instead of an empty list.
    if (shown == 0) {
        page += "      <li class=\"empty\">TA还没有发布作品</li>\n";
    }
    page += R"(    </ul>
    <a class="loadmore" href="javascript:;" data-page="1">加载更多</a>
  </div>
</div>
<script src="//static.changba.com/js/userpage.js?v=20190506"></script>
<script type="text/javascript">
)";
    // Without the flag the page has no userid line at all, so a homepage can lack the marker.
    if (singer.homepageHasMarker) {
        page += "    var userid = '";
        page += userId;
        page += "';\n";
    }
    // The nickname goes into a double-quoted script string through EscapeLikeService, not
    // HtmlEscape.
    page += R"(    var nickname = ")" + EscapeLikeService(singer.nickname) + R"(";
    var pageNum = 0;
    var isLogin = false;
    $(function () {
        $(".loadmore").on("click", function () { window.loadMoreWorks && loadMoreWorks(); });
    });
</script>
)";
    return page + SiteFooter();
}

std::string UserNotFoundPage() {
    return MessagePage("唱吧 - 用户不存在", "抱歉，该用户不存在或已被封禁");
}

// Each letter is kLetters[hash % 62]. The hash is then divided by 62 and advanced by a 64-bit
// linear congruential step that wraps modulo 2^64, so an id always yields the same ten letters.
std::string PlayUrlAnswer(std::string_view workId) {
    // A code that looks random but depends on the work id only.
    std::uint64_t hash = Fnv1a(workId);
    static constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string code;
    for (int i = 0; i < 10; ++i) {
        code += kLetters[hash % kLetters.size()];
        hash /= kLetters.size();
        hash = hash * 6364136223846793005ULL + 1442695040888963407ULL;
    }
    return "http://changba.com/s/" + std::string(workId) + "?&code=" + code + "&from=pc";
}

std::string PlayPage(const Singer& singer, const Work& work, std::string_view mediaBaseUrl) {
    // Song and nickname are escaped for the title and markup; the description takes the raw values
    // because PageHead escapes it.
    const std::string song = HtmlEscape(work.songName);
    const std::string nickname = HtmlEscape(singer.nickname);
    std::string page =
        PageHead(song + " - " + nickname + " - " + std::string(kSiteName),
                 singer.nickname + "演唱的《" + work.songName + "》，" + work.description);
    page += SiteHeader();
    // The cover image ends in .jpg, so the script's audio address is the first ".mp3" on the page.
    // mediaBaseUrl and the work id are inserted unescaped, so the address reads byte for byte.
    page += R"(<div class="main playpage">
  <div class="player-box">
    <div class="cover"><img src="http://img.changba.com/cover/)" +
            HtmlEscape(work.workId) + R"(.jpg" alt=")" + song + R"("></div>
    <div class="player-info">
      <h1 class="songname">)" +
            song + R"(</h1>
      <p class="singer">演唱：<a href="http://changba.com/u/)" +
            singer.id + "\">" + nickname + R"(</a></p>
      <p class="desc">)" +
            HtmlEscape(work.description) + R"(</p>
      <div id="audio-player" class="audio-player"><a class="play-btn" href="javascript:;">播放</a><span class="time">00:00 / 04:03</span></div>
    </div>
  </div>
  <div class="comments">
    <h3>评论 <em>37</em></h3>
    <ul class="comment-list">
      <li><span class="user">夜猫子</span>：太好听了，单曲循环中！</li>
      <li><span class="user">听风的人</span>：高音好稳，求合唱～</li>
      <li><span class="user">柠檬不酸</span>：已送花，期待新作品。</li>
    </ul>
  </div>
</div>
<script src="//static.changba.com/js/player.js?v=20190506"></script>
<script type="text/javascript">
    var workid = ")" +
            HtmlEscape(work.workId) + R"(";
    var isvideo = )" +
            (work.video ? "1" : "0") + R"(;
    var a=")" +
            std::string(mediaBaseUrl) + work.workId + R"(.mp3";
    var duration = 243;
    $(function () { window.player && player.init({ el: "#audio-player", src: a, autoplay: false }); });
</script>
)";
    return page + SiteFooter();
}

std::string WorkNotFoundPage() {
    return MessagePage("唱吧 - 作品不存在", "抱歉，该作品不存在或已被删除");
}

std::string NotFoundPage() {
    return MessagePage("唱吧 - 页面不存在", "抱歉，你访问的页面不存在");
}

std::string ServerErrorPage() {
    return MessagePage("唱吧 - 服务器错误", "服务器开小差了，请稍后再试");
}

// The status, reason and message are inserted as given, with no escaping and without the site
// header or footer.
std::string ShortPage(int status, std::string_view reason, std::string_view message) {
    const std::string title = std::to_string(status) + " " + std::string(reason);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body><h1>" + title + "</h1><p>" + std::string(message) +
           "</p></body></html>\n";
}

// An explicit mediaSize wins, even zero. Otherwise, for example, hash % 9 == 3 gives base 65536
// plus (hash >> 8) % 65536, a size between 65536 and 131071. Overall the range runs from 8192 to
// 4194303.
std::size_t MediaSizeOf(const Work& work) {
    if (work.mediaSize) {
        return *work.mediaSize;
    }
    // Most recordings small, a few large: 8 KiB times 2 to the 0th to 8th power, and up to
    // as much again.
    const std::uint64_t hash = Fnv1a(work.workId);
    const std::size_t base = std::size_t{8192} << (hash % 9);
    return base + static_cast<std::size_t>((hash >> 8) % base);
}

void AppendMedia(std::string& out, std::string_view workId, std::size_t from, std::size_t to) {
    // An empty or reversed range appends nothing.
    if (from >= to) {
        return;
    }
    const std::size_t start = out.size();
    // The string grows once, then is written through a raw pointer.
    out.resize(start + (to - from));
    char* write = out.data() + start;
    const std::string_view recording = SampleMp3();
    // First copies the part of the range that overlaps the recording. A body no longer than the
    // recording is just a prefix of it.
    if (from < recording.size()) {
        const std::size_t end = std::min(to, recording.size());
        std::memcpy(write, recording.data() + from, end - from);
        write += end - from;
        from = end;
    }
    if (from == to) {
        return;
    }
    // The id text (MediaOf passes the revision key) is in every frame, so bodies with different
    // keys differ past the recording.
    SilentFrame frame(workId);
    // The start of the frame that holds `from`. With a 1000-byte recording and from = 1250, (250 /
    // 104) * 104 = 208 gives frameStart 1208, and the first copy skips 42 bytes.
    std::size_t frameStart =
        recording.size() + (from - recording.size()) / SilentFrame::kSize * SilentFrame::kSize;
    // Only the first frame can start partway in and only the last can stop short; the frames
    // between are copied whole.
    for (; from < to; frameStart += SilentFrame::kSize) {
        const std::size_t skip = from - frameStart;
        const std::size_t length = std::min(SilentFrame::kSize - skip, to - from);
        // At labels each frame with its own absolute offset. The copy is made before the next At
        // call overwrites the shared buffer.
        std::memcpy(write, frame.At(frameStart) + skip, length);
        write += length;
        from += length;
    }
}

std::string RedirectPage(std::string_view location) {
    // Escaped because the location goes into a double-quoted href.
    const std::string target = HtmlEscape(location);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>302 Found</title></head>"
           "<body><p>The document has moved <a href=\"" +
           target + "\">here</a>.</p></body></html>\n";
}

// The whole body. Any AppendMedia range equals the same slice of this string, which is what lets
// range requests be answered piecemeal.
std::string MediaBody(std::string_view workId, std::size_t size) {
    std::string body;
    AppendMedia(body, workId, 0, size);
    return body;
}

}  // namespace brelloq::sample
