// DecodeUnicodeEscapes against the literal transcription of its rules: same output for
// every input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/literal_decode.h"
#include "textdecode/unicode_escapes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The literal transcription is quadratic; small inputs reach every interaction.
    if (size > 4096) {
        return -1;
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (brelloq::DecodeUnicodeEscapes(input) !=
        brelloq::reference::DecodeUnicodeEscapesLiterally(input)) {
        std::fprintf(stderr, "decoder and literal transcription differ\n");
        std::abort();
    }
    return 0;
}
