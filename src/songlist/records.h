#pragma once

// The song list's rows as the saving takes them: each row's name, work id and format from
// one record of the service's song-list pages, never from neighbouring records.
//
// The list's columns are filled one after another, each from every capture of its own
// pattern (column_fill.h), so a record without a work id moves every later work id up one
// row, as the list shows it. A saving must never write one song's audio under another's
// name: RecordRows reads the same captures, finds the record (the JSON object) each one
// stands in, and pairs a row's name with the work id and format of its own record. Row k
// here is row k of the list (the k-th name capture); a row whose record cannot give it
// one work id is not paired, and says why.

#include <string>
#include <string_view>
#include <vector>

#include "songlist/recording.h"
#include "text/text.h"

namespace brelloq {

struct RecordRow {
    Text name;           // as the list's name column shows it, GB18030
    Text workId;         // of the same record; empty when not paired
    bool video = false;  // the same record's format says 视频
    bool paired = false;
    std::string unpaired = {};  // not paired: why (English)

    bool operator==(const RecordRow&) const = default;
};

class RecordRows {
  public:
    // The next song-list page, decoded, as the walk hands it over (one line, no line
    // breaks), raw or with its format words rewritten: the captures come out the same.
    void AddPage(std::string_view page);
    // A whole page buffer: its lines, each one page.
    void AddBuffer(std::string_view buffer);

    const std::vector<RecordRow>& Rows() const { return rows_; }
    std::vector<RecordRow> Take() { return std::move(rows_); }

  private:
    std::vector<RecordRow> rows_;
};

// The records' rows for the list's rows, one for one, checked against them: where the two
// readings of the pages disagree (a page no record reading could follow), every row is
// refused rather than one paired wrongly.
std::vector<RecordRow> RowsOfList(std::vector<RecordRow> records,
                                  const std::vector<Recording>& list);

}  // namespace brelloq
