// brelloq.exe's folder chooser for a saving (saving_fixture.h): below Windows' own fields,
// the name's form and the tags' box, remembered with the folder per user
// (HKCU\Software\Brelloq). These tests run alone (RUN_SERIAL) and begin without a
// remembered choice, as the other saving tests do.

#include <future>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "download/tags.h"
#include "remote/remote_service.h"
#include "remote/saving_fixture.h"

namespace brelloq::remote {
namespace {

// The name's forms the chooser offers, in its order.
const std::vector<std::wstring> kNameForms = {L"歌名", L"歌手 - 歌名", L"歌名 - 歌手",
                                              L"序号. 歌名"};

std::string Joined(const std::vector<std::wstring>& texts) {
    std::string joined;
    for (const std::wstring& text : texts) {
        joined += (joined.empty() ? "" : " | ") + Utf8(text);
    }
    return joined;
}

// The chooser offers the name's forms under the caption 文件名： and the tags' box, as the
// choice made last left them (歌名 and ticked the first time). 歌手 - 歌名 with the box unticked
// saves "<singer> - <title>.mp3" with the service's bytes as they are; the program started
// again opens its next chooser so, and the box ticked again there tags the file.
TEST_F(Saving, TheChooserOffersTheNameFormAndTheTags) {
    auto service = std::async(
        std::launch::async, ServiceFiles,
        std::map<std::wstring, std::string>{{L"稻香", "900010002"}, {L"青花瓷", "900010004"}});
    Fetch(kSampleHomepage, 7);
    ChooseFromMenu(1, L"下载这首…");  // 稻香
    HWND chooser = Chooser();
    ASSERT_NE(chooser, nullptr);
    HWND nameBox = W().Focused();
    ChooserChoices choices;
    ASSERT_TRUE(WaitFor([&] {
        choices = ChoicesIn(chooser);
        return choices.forms != nullptr && choices.tags != nullptr;
    })) << "the chooser has no combo box of the name's forms or no tags' box";
    EXPECT_NE(choices.caption, nullptr) << "no caption 文件名：";
    EXPECT_EQ(Joined(ComboItems(choices.forms)), Joined(kNameForms));
    EXPECT_EQ(ComboChosen(choices.forms), 0) << "the first time: 歌名";
    EXPECT_TRUE(Ticked(choices.tags)) << "the first time: tags";

    ASSERT_TRUE(ChooseItem(choices.forms, 1)) << "歌手 - 歌名 was not taken";
    ASSERT_TRUE(TickBox(choices.tags, false)) << "the box stays ticked";
    ASSERT_TRUE(FocusNameBox(nameBox));
    ASSERT_TRUE(ChooseFolder(chooser, folder_.wstring()));
    EXPECT_EQ(BoxText(NextBox()), Utf8(Summary(1, 0, 0, 0)));
    std::map<std::wstring, std::string> sent = service.get();
    const std::map<std::wstring, std::string> untagged = {
        {L"小雨同学 - 稻香.mp3", sent.at(L"稻香")}};
    EXPECT_TRUE(WholeFilesIn(folder_) == untagged)
        << "saved: " << Names(WholeFilesIn(folder_)) << "; sent: " << Names(untagged);
    EXPECT_EQ(Utf8(RememberedText(kNameFormValue).value_or(L"")), "singer-title");
    EXPECT_EQ(RememberedTags(), std::optional<DWORD>(0));

    // Started again, the next saving's chooser opens with the form and the box as left.
    ASSERT_EQ(W().CloseAndWait(5s), std::optional<DWORD>(0));
    window_.reset();
    Reopen();
    if (HasFatalFailure()) {
        return;
    }
    Fetch(kSampleHomepage, 7);
    ChooseFromMenu(3, L"下载这首…");  // 青花瓷
    chooser = Chooser();
    ASSERT_NE(chooser, nullptr);
    nameBox = W().Focused();
    ASSERT_TRUE(WaitFor([&] {
        choices = ChoicesIn(chooser);
        return choices.forms != nullptr && choices.tags != nullptr;
    }));
    EXPECT_EQ(ComboChosen(choices.forms), 1) << "not 歌手 - 歌名";
    EXPECT_FALSE(Ticked(choices.tags)) << "the box is ticked again";
    ASSERT_TRUE(TickBox(choices.tags, true));
    ASSERT_TRUE(FocusNameBox(nameBox));
    ASSERT_TRUE(ChooseFolder(chooser, folder_.wstring()));
    EXPECT_EQ(BoxText(NextBox()), Utf8(Summary(1, 0, 0, 0)));
    const std::map<std::wstring, std::string> audio = {
        {L"小雨同学 - 稻香.mp3", sent.at(L"稻香")}, {L"小雨同学 - 青花瓷.mp3", sent.at(L"青花瓷")}};
    EXPECT_TRUE(Files() == audio) << "saved: " << Names(Files()) << "; sent: " << Names(audio);
    const std::optional<download::TagFields> tag =
        download::ReadTag(folder_ / L"小雨同学 - 青花瓷.mp3");
    ASSERT_TRUE(tag) << "青花瓷 has no tag";
    EXPECT_EQ(tag->title, Utf8(L"青花瓷"));
    EXPECT_EQ(tag->singer, Utf8(L"小雨同学"));
    EXPECT_EQ(RememberedTags(), std::optional<DWORD>(1));
}

// A remembered form the program does not know, and a number of the tags that is neither 0
// nor 1: the chooser opens as the first time, with 歌名 and the box ticked; cancelled, it
// leaves them as they were.
TEST_F(Saving, AnUnknownRememberedChoiceOpensAsTheFirstTime) {
    const std::wstring unknown = L"singer/title";
    RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kNameFormValue, REG_SZ, unknown.c_str(),
                    static_cast<DWORD>((unknown.size() + 1) * sizeof(wchar_t)));
    const DWORD seven = 7;
    RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kTagsValue, REG_DWORD, &seven, sizeof seven);
    Fetch(kSampleHomepage, 7);
    ChooseFromMenu(0, L"全部下载…");
    HWND chooser = Chooser();
    ASSERT_NE(chooser, nullptr);
    ChooserChoices choices;
    ASSERT_TRUE(WaitFor([&] {
        choices = ChoicesIn(chooser);
        return choices.forms != nullptr && choices.tags != nullptr;
    }));
    EXPECT_EQ(ComboChosen(choices.forms), 0) << "not 歌名";
    EXPECT_TRUE(Ticked(choices.tags));
    W().PostKey(VK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(chooser); })) << "Escape left it open";
    EXPECT_EQ(Utf8(RememberedText(kNameFormValue).value_or(L"")), Utf8(unknown));
    EXPECT_EQ(RememberedTags(), std::optional<DWORD>(7));
}

}  // namespace
}  // namespace brelloq::remote
