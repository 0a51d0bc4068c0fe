// brelloq.exe while it saves (saving_fixture.h): the window going on behind the summary
// box, another saving refused, a close halfway keeping the parts the next saving resumes,
// and a close while the chooser or the summary is open. These run alone too (RUN_SERIAL),
// the remembered folder and the Music folder being the user's.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "remote/saving_fixture.h"

namespace brelloq::remote {
namespace {

namespace fs = std::filesystem;

// A singer whose audio the service sends slowly, in pieces over about 3 s
// (with-sample-service): 岁月神偷 and 匆匆那年, and 晴天, a video.
const std::wstring kTrickledSinger = L"http://changba.com/u/20000008";
const std::map<std::wstring, std::string> kTrickledAudio = {{L"岁月神偷.mp3", "900080001"},
                                                            {L"匆匆那年.mp3", "900080002"}};

// The summary box waits for the user while the window goes on: a fetch begun while it is
// open fills the list before the box is closed.
TEST_F(Saving, TheWindowGoesOnWhileTheSummaryIsOpen) {
    Fetch(kSampleHomepage, 7);
    SaveInto(0, L"全部下载…", folder_.wstring());
    HWND box = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (box = W().FindOwnWindow(L"#32770", L"Brelloq")) != nullptr; }, 20s))
        << "no summary";
    W().SetText(L"编辑框1", L"http://changba.com/u/20000003");
    W().Click(L"按钮1");
    EXPECT_TRUE(WaitFor([&] { return W().RowCount() == 60 && !W().Cell(59, 2).empty(); }))
        << "the fetch's rows waited behind the summary box: " << W().RowCount() << " rows";
    EXPECT_TRUE(IsWindow(box)) << "the box is still open";
    W().PressOk(box);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "the box did not close";
}

// Closing the window while it saves ends the program with 0 within a second and keeps the
// parts; the next saving fetches only what they lack.
TEST_F(Saving, ClosingKeepsThePartsTheNextSavingResumes) {
    auto service = std::async(std::launch::async, ServiceFiles, kTrickledAudio);
    Fetch(kTrickledSinger, 3);
    SaveInto(0, L"全部下载…", folder_.wstring());
    const auto partsHoldBytes = [&] {
        int held = 0;
        for (const auto& [name, bytes] : Files()) {
            held += name.ends_with(L".part") && !bytes.empty() ? 1 : 0;
        }
        return held == 2;
    };
    ASSERT_TRUE(WaitFor(partsHoldBytes, 10s)) << Names(Files());

    // Another saving meanwhile is refused, with no chooser.
    ChooseFromMenu(1, L"下载这首…");
    EXPECT_TRUE(WaitForText(L"透明标签1", L"正在下载，请稍候"));
    EXPECT_EQ(W().FindOwnWindow(L"#32770"), nullptr);

    const auto closing = std::chrono::steady_clock::now();
    const std::optional<DWORD> code = W().CloseAndWait(1s);
    EXPECT_EQ(code, std::optional<DWORD>(0))
        << "after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 closing)
               .count()
        << " ms";
    window_.reset();
    std::map<std::wstring, std::size_t> parts;
    for (const auto& [name, bytes] : Files()) {
        EXPECT_TRUE(name.ends_with(L".part") || name.ends_with(L".part.info")) << Utf8(name);
        if (name.ends_with(L".part")) {
            parts[name.substr(0, name.size() - 5)] = bytes.size();
        }
    }
    ASSERT_EQ(parts.size(), 2u) << Names(Files());

    // 匆匆那年's part is marked, its bytes replaced by as many of another: a saving that
    // fetched it from its first byte would overwrite them.
    const std::size_t marked = parts.at(L"匆匆那年.mp3");
    std::ofstream(folder_ / L"匆匆那年.mp3.part", std::ios::binary | std::ios::trunc)
        << std::string(marked, 'M');

    Reopen();
    if (HasFatalFailure()) {
        return;
    }
    Fetch(kTrickledSinger, 3);
    SaveInto(0, L"全部下载…", folder_.wstring());
    EXPECT_EQ(BoxText(NextBox()), Utf8(Summary(2, 0, 1, 0)));
    std::map<std::wstring, std::string> expected = service.get();
    for (const auto& [name, size] : parts) {
        ASSERT_LT(size, expected[name].size()) << Utf8(name) << " was whole before the close";
    }
    expected[L"匆匆那年.mp3"].replace(0, marked, std::string(marked, 'M'));
    const std::map<std::wstring, std::string> files = Files();
    EXPECT_TRUE(files == expected) << "saved: " << Names(files) << "; expected " << Names(expected);
    EXPECT_EQ(files.at(L"匆匆那年.mp3").substr(0, marked), std::string(marked, 'M'))
        << "the part's bytes were fetched again";
}

// A close while a box of the saving's own is open, modal over the window: the program ends
// with 0 within a second all the same.
struct OpenBoxCase {
    const char* name;
    bool saved;  // the saving ran to its summary; otherwise its chooser is still open
};

void PrintTo(const OpenBoxCase& c, std::ostream* out) {
    *out << c.name;
}

class ClosingOver : public Saving, public ::testing::WithParamInterface<OpenBoxCase> {};

TEST_P(ClosingOver, EndsTheProgramAtOnce) {
    Fetch(kSampleHomepage, 7);
    if (GetParam().saved) {
        SaveInto(0, L"全部下载…", folder_.wstring());
        ASSERT_TRUE(WaitFor([&] { return W().FindOwnWindow(L"#32770", L"Brelloq") != nullptr; }))
            << "no summary";
    } else {
        ChooseFromMenu(0, L"全部下载…");
        ASSERT_NE(Chooser(), nullptr);
    }
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(W().CloseAndWait(1s), std::optional<DWORD>(0))
        << "after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 closing)
               .count()
        << " ms";
    window_.reset();
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosingOver,
                         ::testing::Values(OpenBoxCase{"the_chooser", false},
                                           OpenBoxCase{"the_summary", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelloq::remote
