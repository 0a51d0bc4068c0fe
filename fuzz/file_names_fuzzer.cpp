// File names planned for any list of rows: distinct as Windows and macOS compare names
// (letter case, Unicode normalisation), at most 120 bytes, none reserved, none holding a
// character a file system forbids. The input is rows, one per line, name and work id
// split by a tab.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "download/file_names.h"
#include "text/unicode_fold.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<brelloq::download::NamedRow> rows;
    for (std::size_t start = 0; start <= input.size() && rows.size() < 64;) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        const std::string line = input.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        rows.push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
        start = end + 1;
    }
    const std::vector<std::string> names = brelloq::download::PlanFileNames(rows);
    if (names.size() != rows.size())
        std::abort();
    std::set<std::string> keys;
    for (const std::string& name : names) {
        if (name.size() > brelloq::download::kMaxFileNameBytes || !name.ends_with(".mp3") ||
            brelloq::download::IsReservedName(name))
            std::abort();
        for (char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F ||
                std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
                std::abort();
        }
        const std::string stem = name.substr(0, name.size() - 4);
        if (stem.empty() || stem.back() == '.' || stem.back() == ' ')
            std::abort();
        if (!keys.insert(brelloq::text::CaselessKey(name)).second)
            std::abort();
    }
    return 0;
}
