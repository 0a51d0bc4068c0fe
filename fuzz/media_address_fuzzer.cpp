// The two cuts of play address resolution over any answer and any play page.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/play_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string playPage = brelloq::PlayPageAddressOf(input);
    if (playPage.find('?') != std::string::npos ||
        input.compare(0, playPage.size(), playPage) != 0) {
        std::abort();
    }

    const std::string media = brelloq::MediaAddressOf(input);
    if (media.empty()) {
        return 0;
    }
    // It follows the first marker and ends with the first ".mp3" after it.
    const std::size_t marker = input.find("var a=\"");
    if (marker == std::string::npos || input.compare(marker + 7, media.size(), media) != 0) {
        std::abort();
    }
    if (media.size() < 4 || media.compare(media.size() - 4, 4, ".mp3") != 0)
        std::abort();
    if (input.find(".mp3", marker) + 4 != marker + 7 + media.size())
        std::abort();
    return 0;
}
