#pragma once

// File names for saved recordings, safe on Windows and Linux alike. Texts are UTF-8.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brelloq::cli {

inline constexpr std::size_t kMaxFileNameBytes = 120;

struct NamedRow {
    std::string name;  // the song's name, UTF-8
    std::string workId;
};

// A file name before its extension: the song's name made safe, and, when several rows of
// one list would share it, the row's work id to tell them apart.
struct FileStem {
    std::string base;
    std::string suffix;  // " (<work id>)" for rows that share a name, else empty
};

// One stem per row, in order. Characters that Windows or Linux forbid in names
// (\ / : * ? " < > | and control characters) become '_'; trailing dots and spaces go; an
// empty name falls back to the work id. Rows whose names come out the same (ignoring
// ASCII letter case) all get their work id as a suffix, so names stay stable between runs.
std::vector<FileStem> PlanFileStems(const std::vector<NamedRow>& rows);

// The extension of a media address's last path segment (".mp3"); ".mp3" when it has
// none that looks like one.
std::string ExtensionOf(std::string_view address);

// The whole name: at most kMaxFileNameBytes bytes, cut between characters, never through
// the suffix; a name Windows reserves for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// also before a dot) gets a '_' after it.
std::string FileNameOf(const FileStem& stem, std::string_view extension);

}  // namespace brelloq::cli
