#pragma once

// The program's GB18030 text as Qt shows it.

#include <QString>

#include "text/charset.h"

namespace brelloq {

inline QString ToQString(const Text& gb18030) {
    return QString::fromStdString(Utf8(gb18030));
}

}  // namespace brelloq
