// Character-set conversion on iconv (glibc). A Windows build would implement charset.h
// with MultiByteToWideChar / WideCharToMultiByte instead.

#include <array>
#include <cerrno>
#include <memory>

#include <iconv.h>

#include "text/charset.h"

namespace brelloq::charset {
namespace {

// An iconv descriptor belongs to one thread at a time; each thread keeps its own.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (Valid()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input; each byte that cannot be converted is replaced by
    // `substitute` and skipped.
    std::string Convert(std::string_view input, std::string_view substitute) {
        std::string out;
        if (input.empty() || !Valid()) {
            return out;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize(input.size() * 2 + 16);
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        std::size_t done = 0;
        while (true) {
            char* outPtr = out.data() + done;
            std::size_t outLeft = out.size() - done;
            const std::size_t rc = iconv(cd_, inLeft ? &in : nullptr, &inLeft, &outPtr, &outLeft);
            done = static_cast<std::size_t>(outPtr - out.data());
            if (rc != static_cast<std::size_t>(-1)) {
                if (inLeft == 0) {
                    break;  // input consumed and the shift state flushed
                }
                continue;
            }
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
            } else {  // EILSEQ or EINVAL: an invalid or truncated sequence
                if (out.size() - done < substitute.size()) {
                    out.resize(out.size() * 2);
                }
                out.replace(done, substitute.size(), substitute);
                done += substitute.size();
                ++in;
                --inLeft;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        out.resize(done);
        return out;
    }

  private:
    iconv_t cd_;
};

Converter& ToGb18030() {
    thread_local Converter converter("GB18030", "UTF-8");
    return converter;
}

Converter& FromGb18030() {
    thread_local Converter converter("UTF-8", "GB18030");
    return converter;
}

// Code page 936 for every UTF-16 code unit, computed once.
struct Cp936Table {
    std::array<std::array<char, 2>, 65536> bytes{};
    std::array<unsigned char, 65536> length{};

    Cp936Table() {
        Converter toCp936("CP936", "UTF-16LE");
        for (unsigned unit = 1; unit < 65536; ++unit) {
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                continue;  // a surrogate half on its own is no character
            }
            const char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
            const std::string out = toCp936.Convert({in, 2}, {});
            if (out.size() == 1 || out.size() == 2) {
                bytes[unit] = {out[0], out.size() == 2 ? out[1] : '\0'};
                length[unit] = static_cast<unsigned char>(out.size());
            }
        }
    }
};

const Cp936Table& Cp936() {
    static const auto table = std::make_unique<Cp936Table>();
    return *table;
}

}  // namespace

Text Utf8ToGb18030(std::string_view utf8) {
    return ToGb18030().Convert(utf8, "?");
}

std::string Gb18030ToUtf8(std::string_view gb18030) {
    return FromGb18030().Convert(gb18030, "\xEF\xBF\xBD");
}

Text CodeUnitToCp936(char16_t unit) {
    const Cp936Table& table = Cp936();
    return Text(table.bytes[unit].data(), table.length[unit]);
}

}  // namespace brelloq::charset
