#pragma once

// Text from the service made safe to print: a song name must not move the cursor, retitle
// the terminal or clear it.

#include <string>
#include <string_view>

namespace brelloq::cli {

// UTF-8 text with every control character (C0 but tab, DEL, C1) written as \xNN, NN its
// code in hexadecimal.
std::string Printable(std::string_view utf8);

// The same, and tabs too, as \x09.
std::string PrintableOnOneLine(std::string_view utf8);

}  // namespace brelloq::cli
