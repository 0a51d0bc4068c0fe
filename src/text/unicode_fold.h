#pragma once

// Comparing names the way file systems that ignore letter case and Unicode normalisation
// compare them (macOS; Windows for letter case), so that two names that would be one file
// there are known to be one name here.

#include <string>
#include <string_view>

namespace brelloq::text {

// The canonical caseless form of a UTF-8 name, NFD(fold(NFD(name))) with Unicode's full
// case folding: two names are the same name on such a file system when their keys are
// equal ("Abc" and "abc"; "café" composed and decomposed). Bytes that are not UTF-8 stay
// as they are. Thread-safe.
std::string CaselessKey(std::string_view utf8);

// Appends the UTF-8 form of the code point `code`; nothing for a surrogate or past U+10FFFF.
void AppendUtf8(char32_t code, std::string& out);

}  // namespace brelloq::text
