// The user id taken from any homepage: a plain piece of the page right after the marker,
// never holding a quote or a line break.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/service_addresses.h"
#include "service/song_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    const std::string id = brelloq::service::UserIdFromHomepage(page);
    const std::size_t marker = page.find("userid = '");
    if (marker == std::string::npos) {
        if (!id.empty())
            std::abort();
        return 0;
    }
    if (page.compare(marker + 10, id.size(), id) != 0)
        std::abort();
    if (id.find_first_of("'\r\n") != std::string::npos)
        std::abort();
    // In a request the id is one query value, whatever it holds.
    const std::string address = brelloq::service::SongListAddress(7, id);
    const std::size_t value = address.find("&userid=") + 8;
    if (address.find_first_of("&#?/ \r\n'", value) != std::string::npos)
        std::abort();
    return 0;
}
