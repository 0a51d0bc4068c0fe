#pragma once

#include "text/text.h"

namespace brelloq {

// Converts a non-negative whole number written in `sourceRadix` into `targetRadix`
// (both 2 to 36), exactly, whatever its length. Digits are "0"-"9" then "A"-"Z"; the
// result is upper case with no leading zeros.
//
// When both radices are valid, `number` is first normalised in place, for the caller
// too: ASCII letters are upper-cased and every other byte is left as it is (a full-width
// digit is not a digit). Then every byte must be a digit of the source radix.
//
// Errors come back in place of the result, as GB18030 text:
//   a radix outside 2-36:  "参数错误-进制只能在2-36之间" (`number` untouched)
//   an invalid digit:      "参数错误-" + number + "不是一个有效的" + radix in Chinese + "进制数！"
// Equal radices return the normalised number unchanged (leading zeros and all; an empty
// number gives the empty text). Otherwise an empty number converts to "0".
// Thread-safe; keeps no state.
Text ConvertRadix(Text& number, int sourceRadix, int targetRadix);

// The radix written in Chinese numerals, for 2 to 36 ("十六" for 16), as GB18030.
Text ChineseNumeral(int value);

}  // namespace brelloq
