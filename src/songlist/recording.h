#pragma once

// One row of the song list as a value: what the column fills wrote into its three cells.

#include "text/text.h"

namespace brelloq {

struct Recording {
    Text name;           // the name column, GB18030
    Text workId;         // the hidden address column
    bool video = false;  // the format column says 视频; anything else is audio

    bool operator==(const Recording&) const = default;
};

}  // namespace brelloq
