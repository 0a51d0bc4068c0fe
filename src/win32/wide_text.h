#pragma once

// Text where it meets Windows: the program's GB18030 text as the UTF-16 the Win32 calls
// take, and back. Nowhere else in the program is text wide. Any thread.

#include <string>
#include <string_view>

#include "text/text.h"

namespace brelloq::win32 {

// GB18030 to UTF-16; bytes that are not GB18030 become U+FFFD, one per byte.
std::wstring Wide(std::string_view gb18030);

// UTF-16 to GB18030; an unpaired surrogate becomes U+FFFD.
Text FromWide(std::wstring_view utf16);

// UTF-8 to UTF-16 and back (addresses and command-line arguments).
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view utf16);

}  // namespace brelloq::win32
