#include "cli/list_output.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/printable.h"
#include "text/charset.h"

namespace brelloq::cli {
namespace {

bool IsControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// True when the UTF-8 text holds a control character (C0, DEL or C1).
bool HoldsControl(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (IsControl(byte) || (byte == 0xC2 && i + 1 < utf8.size() &&
                                static_cast<unsigned char>(utf8[i + 1]) <= 0x9F &&
                                static_cast<unsigned char>(utf8[i + 1]) >= 0x80)) {
            return true;
        }
    }
    return false;
}

// A field for a TSV line: tabs and line breaks inside it become spaces, other control
// characters \xNN.
std::string TsvField(std::string field) {
    for (char& c : field) {
        if (c == '\t' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return cli::Printable(field);
}

// A field for a CSV line (RFC 4180): quoted when it holds a comma, a quote, a line break or
// another control character. On a terminal, control characters are shown as \xNN instead.
std::string CsvField(std::string field, bool terminal) {
    if (terminal) {
        field = cli::Printable(field);
    }
    if (field.find_first_of(",\"\r\n") == std::string::npos && !HoldsControl(field)) {
        return field;
    }
    std::string quoted = "\"";
    for (char c : field) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

// JSON text with DEL and the C1 controls escaped as well (the library escapes only C0):
// they can stand only inside strings, where \u escapes mean the same.
std::string WithAllControlsEscaped(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    char escape[8];
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto byte = static_cast<unsigned char>(json[i]);
        unsigned code = 0;
        if (byte == 0x7F) {
            code = byte;
        } else if (byte == 0xC2 && i + 1 < json.size() &&
                   static_cast<unsigned char>(json[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(json[i + 1]) <= 0x9F) {
            code = static_cast<unsigned char>(json[++i]);
        } else {
            out += json[i];
            continue;
        }
        std::snprintf(escape, sizeof escape, "\\u%04x", code);
        out += escape;
    }
    return out;
}

// The format column's words, those the list shows.
std::string FormatWord(const Recording& row) {
    return row.video ? "视频" : "音乐";
}

}  // namespace

void WriteList(std::ostream& out, const std::vector<Recording>& rows, const std::string& singer,
               ListFormat format, bool terminal) {
    if (format == ListFormat::Csv) {
        out << "\xEF\xBB\xBF"
            << "name,workid,format,singer\r\n";  // the mark makes spreadsheets read UTF-8
        const std::string singerField = CsvField(singer, terminal);
        for (const auto& row : rows) {
            out << CsvField(Utf8(row.name), terminal) << ',' << CsvField(Utf8(row.workId), terminal)
                << ',' << FormatWord(row) << ',' << singerField << "\r\n";
        }
    } else if (format == ListFormat::Json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& row : rows) {
            list.push_back({{"name", Utf8(row.name)},
                            {"workid", Utf8(row.workId)},
                            {"format", FormatWord(row)},
                            {"singer", singer}});
        }
        out << WithAllControlsEscaped(
                   list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace))
            << '\n';
    } else {
        for (const auto& row : rows) {
            out << TsvField(Utf8(row.name)) << '\t' << TsvField(Utf8(row.workId)) << '\t'
                << FormatWord(row) << '\n';
        }
    }
}

}  // namespace brelloq::cli
