/*
 * Turns download events into text. ReportLine formats each finished file; PlainProgress prints
 * those lines and each retry wait. TerminalProgress keeps a state per slot, which a painter thread
 * redraws every 200 ms. The downloader's threads and the painter share mutex_. Each redraw first
 * erases exactly drawnLines_ lines, so the lines of finished files stay above the live block. The
 * painter starts in the constructor, and the destructor stops it after it has erased the live
 * lines one last time.
 */
#include "cli/progress.h"

#include <cstdio>

#include "cli/printable.h"

namespace brelloq::cli {
namespace {

// Cuts the name to fewer than `limit` bytes and adds "...". It steps back over UTF-8 continuation
// bytes (10xxxxxx) so that no character is split. Example: with limit 40 and a three-byte
// character at bytes 36 to 38, end starts at 37, a continuation byte, so the cut is at 36 and the
// result is 39 bytes.
std::string Shortened(const std::string& name, std::size_t limit) {
    if (name.size() <= limit) {
        return name;
    }
    std::size_t end = limit - 3;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return name.substr(0, end) + "...";
}

}  // namespace

// Decimal units, with one decimal up to MB and two for GB; for example, 1234567 gives "1.2 MB" and
// 999 gives "999 B".
std::string HumanBytes(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
    } else if (bytes < 1000ull * 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    }
    return text;
}

std::string ReportLine(const FileReport& given) {
    // Works on a copy, so escaping the name and the detail leaves the caller's report as it was.
    FileReport report = given;
    report.file = PrintableOnOneLine(report.file);
    report.detail = PrintableOnOneLine(report.detail);
    switch (report.outcome) {
        case Outcome::Saved:
            return "saved    " + report.file + "  (" + HumanBytes(report.bytes) +
                   (report.untagged ? "; untagged: not MPEG audio TagLib can read)" : ")");
        case Outcome::AlreadySaved:
            return "present  " + report.file;
        case Outcome::Video:
            return "skipped  " + report.file + ": a video (only audio is saved)";
        case Outcome::Failed:
            return "failed   " + report.file + ": " + report.detail;
        case Outcome::Interrupted:
            return "stopped  " + report.file;
        case Outcome::NotStarted:
            return "stopped  " + report.file + ": not begun";
    }
    return {};
}

void PlainProgress::Started(int slot, const std::string& file) {
    std::lock_guard lock(mutex_);
    // Nothing is printed when a file starts; the name is kept only so that a later Waiting line on
    // this slot can say which file waits.
    files_[static_cast<std::size_t>(slot)] = file;
}

void PlainProgress::Waiting(int slot, const std::string& why) {
    std::lock_guard lock(mutex_);
    out_ << "waiting  " << PrintableOnOneLine(files_[static_cast<std::size_t>(slot)]) << ": "
         << PrintableOnOneLine(why) << '\n'
         << std::flush;
}

void PlainProgress::Finished(int, const FileReport& report) {
    std::lock_guard lock(mutex_);
    out_ << ReportLine(report) << '\n' << std::flush;
}

TerminalProgress::TerminalProgress(std::ostream& out, int slots, std::size_t files)
    : out_(out), slots_(static_cast<std::size_t>(slots)), files_(files) {
    // The painter holds the lock except while it waits. wait_for returns on the destructor's
    // notify or after 200 ms, and done_ is read under the lock.
    painter_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!done_) {
            Erase();
            Draw();
            wake_.wait_for(lock, std::chrono::milliseconds(200));
        }
        Erase();
    });
}

TerminalProgress::~TerminalProgress() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    painter_.join();
}

void TerminalProgress::Started(int slot, const std::string& file) {
    std::lock_guard lock(mutex_);
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    // Resets the slot so that the bytes, total and wait text of the slot's previous file do not
    // carry over to the new one.
    s = Slot{};
    s.file = PrintableOnOneLine(file);
    s.start = std::chrono::steady_clock::now();
    s.active = true;
}

void TerminalProgress::Waiting(int slot, const std::string& why) {
    std::lock_guard lock(mutex_);
    slots_[static_cast<std::size_t>(slot)].waiting = PrintableOnOneLine(why);
}

void TerminalProgress::Advanced(int slot, std::uint64_t bytes, std::optional<std::uint64_t> total) {
    std::lock_guard lock(mutex_);
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    s.bytes = bytes;
    s.total = total;
    // Once bytes arrive, the wait text is cleared, so Draw shows the byte line for this slot
    // again.
    s.waiting.clear();
}

void TerminalProgress::Idle(int slot) {
    std::lock_guard lock(mutex_);
    slots_[static_cast<std::size_t>(slot)].active = false;
}

void TerminalProgress::Finished(int slot, const FileReport& report) {
    std::lock_guard lock(mutex_);
    // A report with kNoSlot has no slot to free, but it still counts towards finished_ and
    // finishedBytes_.
    if (slot != download::kNoSlot) {
        slots_[static_cast<std::size_t>(slot)].active = false;
    }
    ++finished_;
    finishedBytes_ += report.bytes;
    // Erasing before printing puts the report line where the live block was; Draw then repaints
    // the block below it.
    Erase();
    out_ << ReportLine(report) << '\n';
    Draw();
}

void TerminalProgress::Erase() {
    for (; drawnLines_ > 0; --drawnLines_) {
        out_ << "\x1b[1A\x1b[2K";  // up one line, and clear it
    }
}

void TerminalProgress::Draw() {
    std::uint64_t active = 0;
    const auto now = std::chrono::steady_clock::now();
    for (const Slot& s : slots_) {
        if (!s.active) {
            continue;
        }
        active += s.bytes;
        const double seconds = std::chrono::duration<double>(now - s.start).count();
        // The rate stays 0 for the first 0.2 s, so a tiny elapsed time cannot produce a huge
        // figure.
        const auto rate =
            seconds > 0.2 ? static_cast<std::uint64_t>(static_cast<double>(s.bytes) / seconds) : 0;
        if (!s.waiting.empty()) {
            out_ << "  " << Shortened(s.file, 40) << "  waiting: " << s.waiting << '\n';
            ++drawnLines_;
            continue;
        }
        out_ << "  " << Shortened(s.file, 40) << "  " << HumanBytes(s.bytes);
        if (s.total) {
            out_ << " / " << HumanBytes(*s.total);
        }
        out_ << "  " << HumanBytes(rate) << "/s\n";
        ++drawnLines_;
    }
    // The overall size adds the bytes of the active slots to the finished bytes, so the total
    // grows during a download and not only when a file ends.
    out_ << "  " << finished_ << "/" << files_ << " files, " << HumanBytes(finishedBytes_ + active)
         << '\n'
         << std::flush;
    ++drawnLines_;
}

}  // namespace brelloq::cli
