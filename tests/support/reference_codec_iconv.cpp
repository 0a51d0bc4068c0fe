#include <algorithm>
#include <cerrno>

#include <iconv.h>

#include "support/reference_codec.h"

namespace brelloq::reference {

std::string Iconv(const char* to, const char* from, std::string_view input,
                  std::string_view substitute) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return "iconv_open failed";
    }
    // iconv is given the input a window at a time: a sanitizer checks the whole range of
    // every call, and a damaged input makes a call per bad byte.
    constexpr std::size_t kWindow = 4096;
    std::string out(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t done = 0;
    std::size_t window = kWindow;
    while (inLeft > 0) {
        char* outPtr = out.data() + done;
        std::size_t outLeft = out.size() - done;
        std::size_t given = std::min(inLeft, window);
        const std::size_t before = given;
        const std::size_t rc = iconv(cd, &in, &given, &outPtr, &outLeft);
        const int error = errno;
        inLeft -= before - given;
        done = static_cast<std::size_t>(outPtr - out.data());
        if (rc != static_cast<std::size_t>(-1)) {
            window = kWindow;
            continue;
        }
        if (error == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if (error == EINVAL && given < inLeft) {
            window = given + kWindow;  // a sequence cut by the window, not by the input
            continue;
        }
        // EILSEQ, or EINVAL at the input's end: one byte becomes the substitute.
        if (out.size() - done < substitute.size()) {
            out.resize(out.size() * 2);
        }
        out.replace(done, substitute.size(), substitute);
        done += substitute.size();
        ++in;
        --inLeft;
        window = kWindow;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    out.resize(done);
    return out;
}

std::string Cp936(char16_t unit) {
    const char units[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    iconv_t cd = iconv_open("CP936", "UTF-16LE");
    char* in = const_cast<char*>(units);
    std::size_t inLeft = 2;
    char out[8];
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    const bool converted = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    return converted ? std::string(out, sizeof out - outLeft) : std::string();
}

}  // namespace brelloq::reference
