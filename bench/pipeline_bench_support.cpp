/*
 * Implements the helpers shared by the whole-fetch benchmark: expected rows built from
 * brelloq::sample::RealisticWork for works 0 to kRows - 1, readers of /proc/self/status and
 * clear_refs for resident-set figures, a page-fault count from getrusage, order statistics over
 * run figures, and command-line option parsing. Median, Min and Max need non-empty input.
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

#include "pipeline_bench.h"
#include "song_page.h"
#include "text/charset.h"

namespace pipeline_bench {

std::vector<BenchWindow::Row> ExpectedRows() {
    const Text audio = brelloq::Gb("音乐");
    const Text video = brelloq::Gb("视频");
    std::vector<BenchWindow::Row> rows;
    for (std::size_t i = 0; i < kRows; ++i) {
        const auto work = brelloq::sample::RealisticWork(static_cast<int>(i));
        // The name is converted with Gb, the work id is kept as is, and the format cell is the Gb
        // video word for video works and the Gb audio word otherwise.
        rows.push_back({brelloq::Gb(work.songName), work.workId, work.video ? video : audio});
    }
    return rows;
}

static std::string ReadStatus(std::string_view key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) {
            return line;
        }
    }
    return {};
}

long StatusKb(std::string_view key) {
    const std::string line = ReadStatus(key);
    const auto digits = line.find_first_of("0123456789");
    // Returns -1 when no line starts with the key or the line has no digit. atol reads the leading
    // digits, so "VmHWM:    12345 kB" gives 12345.
    return digits == std::string::npos ? -1 : std::atol(line.c_str() + digits);
}

bool ResetPeakResident() {
    std::ofstream out("/proc/self/clear_refs");
    // Writing "5" to clear_refs resets the peak resident set. The flush makes a refused write set
    // the stream's failure state before it is tested.
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Sorts a copy. With an even count it averages the two middle values, so {1, 4, 2, 3} sorts to
    // 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Min(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double Max(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

bool HasFlag(int argc, char** argv, std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
        // Only an exact match counts, and argv[0] is skipped.
        if (argv[i] == flag) {
            return true;
        }
    }
    return false;
}

std::string ReadFile(const char* path) {
    std::ifstream in(path);
    // Gives an empty string when the file cannot be opened.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int IntOption(int argc, char** argv, std::string_view name, int fallback) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The first "name=value" wins. "--rounds=7" gives 7, "--roundsx=3" is skipped because the
        // byte after the name is not "=", and atoi gives 0 for a non-numeric value.
        if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
            return std::atoi(arg.data() + name.size() + 1);
        }
    }
    return fallback;
}

std::string StringOption(int argc, char** argv, std::string_view name) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
            // Gives an empty string both when the option is absent and when it is written as
            // "--only=".
            return std::string(arg.substr(name.size() + 1));
        }
    }
    return {};
}

}  // namespace pipeline_bench
