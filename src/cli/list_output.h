#pragma once

// The list as brelloq-cli writes it: TSV, JSON or CSV, UTF-8. Control characters from the
// service never reach the output raw: TSV shows them as \xNN, JSON as \u00NN, CSV keeps
// them inside quotes (and shows them as \xNN on a terminal).

#include <ostream>
#include <vector>

#include "songlist/recording.h"

namespace brelloq::cli {

enum class ListFormat { Tsv, Json, Csv };

// Rows of name, work id and format: 视频 for a video, 音乐 for audio.
void WriteList(std::ostream& out, const std::vector<Recording>& rows, ListFormat format,
               bool terminal);

}  // namespace brelloq::cli
