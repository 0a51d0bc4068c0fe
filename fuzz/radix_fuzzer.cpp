// ConvertRadix against a simple, independent oracle: schoolbook conversion on arrays of
// digits, no big-integer library.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/charset.h"
#include "textdecode/convert_radix.h"

namespace {

// Digit characters indexed by value, so the oracle writes a remainder in any radix up to 36 by
// indexing this table.
constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Reads only upper-case letters; any other character gives 99, more than every radix tested, so
// the validity check below rejects it.
int Value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// Converts normalised, valid digits; leading zeros dropped, "0" for nothing.
std::string Oracle(const std::string& digits, int from, int to) {
    std::vector<int> number;
    for (char c : digits)
        number.push_back(Value(c));
    std::string result;
    // Repeated long division: each pass divides by `to` and prepends the remainder. "255" from 10
    // to 16: the first pass leaves quotient 15 and remainder 15 ("F"), the second leaves no
    // quotient and remainder 15, giving "FF".
    while (true) {
        // Divide `number` (base from) by `to`, collecting the remainder.
        std::vector<int> quotient;
        int remainder = 0;
        for (int digit : number) {
            const int current = remainder * from + digit;
            // Leading zero quotient digits are skipped, so an empty quotient means the number was
            // below `to` and the loop ends; empty input gives "0".
            if (!quotient.empty() || current / to != 0)
                quotient.push_back(current / to);
            remainder = current % to;
        }
        result.insert(result.begin(), kAlphabet[remainder]);
        if (quotient.empty())
            break;
        number = quotient;
    }
    return result;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Returning -1 keeps the input out of the corpus; the size cap bounds the quadratic oracle.
    if (size < 2 || size > 300) {
        return -1;
    }
    const int from = static_cast<int>(data[0] % 40);  // 0-39: out-of-range radices too
    const int to = static_cast<int>(data[1] % 40);
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::string number = input;
    const std::string result = brelloq::ConvertRadix(number, from, to);

    // An out-of-range radix must leave the caller's string as it was.
    if (from < 2 || from > 36 || to < 2 || to > 36) {
        if (result != brelloq::Gb("参数错误-进制只能在2-36之间") || number != input) {
            Fail("a bad radix must give the radix message and leave the input alone");
        }
        return 0;
    }
    // ConvertRadix is expected to upper-case the caller's text in place.
    std::string normalised = input;
    for (char& c : normalised) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    }
    if (number != normalised)
        Fail("the caller's text must be the normalised input");
    bool valid = true;
    for (char c : normalised)
        valid = valid && Value(c) < from;
    if (!valid) {
        const std::string message = brelloq::Gb("参数错误-") + normalised +
                                    brelloq::Gb("不是一个有效的") + brelloq::ChineseNumeral(from) +
                                    brelloq::Gb("进制数！");
        if (result != message)
            Fail("wrong invalid-digit message");
        return 0;
    }
    // Equal radices keep the normalised text, leading zeros included, which the oracle would drop.
    const std::string expected = from == to ? normalised : Oracle(normalised, from, to);
    if (result != expected)
        Fail("conversion differs from the oracle");
    return 0;
}
