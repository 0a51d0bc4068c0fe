// The singer's name over an arbitrary homepage: no crash, and a name that is valid UTF-8,
// within its length, without control characters or white space at either end.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "service/singer_name.h"

namespace {

bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    const std::string name = brelloq::service::SingerOfHomepage(page);
    bool controls = false;
    for (char c : name) {
        controls = controls || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    }
    if (name.size() > 200 || !IsUtf8(name) || controls ||
        (!name.empty() && (name.front() == ' ' || name.back() == ' '))) {
        std::fprintf(stderr, "a name of %zu bytes that is not fit to show\n", name.size());
        std::abort();
    }
    return 0;
}
