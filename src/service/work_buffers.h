#pragma once

// The hidden work buffers of a fetch: every line in them ends with "\r\n". The homepage
// check empties them, the walk fills the page buffer, the column fills the other three.

#include "text/text.h"

namespace brelloq::service {

struct WorkBuffers {
    Text names;    // one song name per line
    Text workIds;  // one work id per line
    Text pages;    // one song-list page per line, format words rewritten
    Text formats;  // one format word per line

    // In this order: names, work ids, pages, formats.
    void EmptyAll() {
        names.clear();
        workIds.clear();
        pages.clear();
        formats.clear();
    }
};

}  // namespace brelloq::service
