#pragma once

// The list as brelloq-cli writes it: TSV, JSON or CSV, UTF-8. Control characters from the
// service never reach the output raw: TSV shows them as \xNN, JSON as \u00NN, CSV keeps
// them inside quotes (and shows them as \xNN on a terminal).

#include <array>
#include <ostream>
#include <vector>

#include "text/text.h"

namespace brelloq::cli {

enum class ListFormat { Tsv, Json, Csv };

// Rows of name, work id and format word, as GB18030.
void WriteList(std::ostream& out, const std::vector<std::array<Text, 3>>& rows, ListFormat format,
               bool terminal);

}  // namespace brelloq::cli
