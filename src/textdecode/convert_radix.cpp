/*
 * Converts whole numbers between radices 2 to 36. ConvertRadix checks the radices, upper-cases the
 * number in place and checks every digit. It then reads the value and writes it out through
 * ValueOf and DigitsOf, on a 64-bit integer when the digit count allows and on boost's cpp_int
 * otherwise. ChineseNumeral names the radix in error text.
 */
#include "textdecode/convert_radix.h"

#include <algorithm>
#include <string_view>

#include <boost/multiprecision/cpp_int.hpp>

#include "text/charset.h"

namespace brelloq {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kMinRadix = 2;
constexpr int kMaxRadix = 36;

// Value of a normalised (upper-case) digit, or -1.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return -1;
}

// The largest number of digits whose value always fits in 64 bits for this radix.
int DigitsThatFit(int radix) {
    // Counts divisions while the limit is at least the radix: radix 10 gives 19, since any 19
    // decimal digits stay below 2^64 while 20 may not.
    int digits = 0;
    for (std::uint64_t limit = UINT64_MAX; limit >= static_cast<std::uint64_t>(radix);
         limit /= static_cast<std::uint64_t>(radix)) {
        ++digits;
    }
    return digits;
}

template <typename Integer>
Integer ValueOf(std::string_view digits, int radix) {
    Integer value = 0;
    for (char c : digits) {
        // No overflow check; the caller picks an Integer the value fits in.
        value = value * radix + DigitValue(c);
    }
    return value;
}

template <typename Integer>
Text DigitsOf(Integer value, int radix) {
    Text result;
    // A do-while, so zero, and with it an empty number, still gives "0".
    do {
        const auto digit = static_cast<std::size_t>(value % radix);
        result.push_back(kAlphabet[digit]);
        value /= radix;
    } while (value > 0);
    std::reverse(result.begin(), result.end());
    return result;
}

}  // namespace

Text ChineseNumeral(int value) {
    static constexpr std::string_view kDigits[] = {"",   "一", "二", "三", "四",
                                                   "五", "六", "七", "八", "九"};
    std::string utf8;
    const int tens = value / 10;
    const int ones = value % 10;
    // 16 gives tens 1 and ones 6: no digit before 十, then 六, so "十六"; 10 gives "十" since
    // kDigits[0] is empty.
    if (tens > 1) {
        utf8 += kDigits[tens];
    }
    if (tens > 0) {
        utf8 += "十";
    }
    utf8 += kDigits[ones];
    return Gb(utf8);
}

Text ConvertRadix(Text& number, int sourceRadix, int targetRadix) {
    if (sourceRadix < kMinRadix || targetRadix < kMinRadix || sourceRadix > kMaxRadix ||
        targetRadix > kMaxRadix) {
        return Gb("参数错误-进制只能在2-36之间");
    }

    // Normalisation: upper-case ASCII letters only. Other bytes, full-width forms among
    // them, stay as they are and so fail validation below.
    std::transform(number.begin(), number.end(), number.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });

    for (char c : number) {
        const int digit = DigitValue(c);
        if (digit < 0 || digit >= sourceRadix) {
            // The message shows the number as upper-cased above.
            return Gb("参数错误-") + number + Gb("不是一个有效的") + ChineseNumeral(sourceRadix) +
                   Gb("进制数！");
        }
    }

    if (sourceRadix == targetRadix) {
        return number;
    }
    if (static_cast<int>(number.size()) <= DigitsThatFit(sourceRadix)) {
        return DigitsOf(ValueOf<std::uint64_t>(number, sourceRadix), targetRadix);
    }
    using boost::multiprecision::cpp_int;
    return DigitsOf(ValueOf<cpp_int>(number, sourceRadix), targetRadix);
}

}  // namespace brelloq
