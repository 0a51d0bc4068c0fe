#pragma once

// The list as brelloq-cli writes it: TSV, JSON or CSV, UTF-8. Control characters from the
// service never reach the output raw: TSV shows them as \xNN, JSON as \u00NN, CSV keeps
// them inside quotes (and shows them as \xNN on a terminal).

#include <ostream>
#include <string>
#include <vector>

#include "songlist/recording.h"

namespace brelloq::cli {

enum class ListFormat { Tsv, Json, Csv };

// Rows of name, work id and format: 视频 for a video, 音乐 for audio; in JSON and CSV, the
// singer's name (UTF-8, empty when not known) as a fourth field of each row.
void WriteList(std::ostream& out, const std::vector<Recording>& rows, const std::string& singer,
               ListFormat format, bool terminal);

}  // namespace brelloq::cli
