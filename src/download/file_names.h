#pragma once

// File names for saved recordings, safe on Windows, macOS and Linux alike. Texts are UTF-8.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brelloq::download {

inline constexpr std::size_t kMaxFileNameBytes = 120;
inline constexpr std::string_view kAudioExtension = ".mp3";

struct NamedRow {
    std::string name;  // the name's stem (the song's name, or a template's), UTF-8
    std::string workId;
    // The name the folder already gives this row's recording (folder_record.h), which it
    // keeps; empty when none.
    std::string kept = {};
};

// One file name per row, in order, each ending in ".mp3":
// - the song's name, with the characters Windows or Linux forbid in names (\ / : * ? " <
//   > | and control characters) as '_' and no trailing dots or spaces; an empty name
//   falls back to the work id;
// - at most kMaxFileNameBytes bytes in all, cut between characters;
// - a name Windows reserves for a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also before
//   a dot) gets a '_' after it;
// - rows whose names come out the same, compared as a file system that ignores letter case
//   and Unicode normalisation compares them, all get " (<work id>)" before the extension,
//   every time, so that names stay the same between runs; should names still meet (the
//   same work id twice, or a name that looks like another's), the later row gets " (2)",
//   " (3)", ... as well.
// - a row with a name `kept` has that name; other rows plan around it, and around
//   `claimed`, the names other recordings have in the folder: a plain name that is one of
//   them gets the " (<work id>)" too.
// No two names returned are the same file on any of those systems.
std::vector<std::string> PlanFileNames(const std::vector<NamedRow>& rows,
                                       const std::vector<std::string>& claimed = {});

// The characters Windows or Linux forbid in names (\ / : * ? " < > | and control
// characters) as '_'.
std::string WithSafeCharacters(std::string_view name);

// Whether `fileName` is a name PlanFileNames could give: safe characters, no trailing dot
// or space before the extension, no device name, ".mp3" at the end, within 255 bytes. A
// name read from a file the program did not write is used only when it is one.
bool IsSafeFileName(std::string_view fileName);

// True for a name Windows keeps for a device, whatever follows its first dot.
bool IsReservedName(std::string_view fileName);

}  // namespace brelloq::download
