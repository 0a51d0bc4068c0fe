#include "download/tags.h"

#include <fstream>
#include <memory>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/urllinkframe.h>

namespace brelloq::download {
namespace {

constexpr std::size_t kHeaderBytes = 10;
// A tag read back from a file in the folder is at most this big: the program's own are
// about two kilobytes, and a larger one (a cover picture, say) is not the program's. A
// folder of other music is looked at by its tags' headers alone.
constexpr std::size_t kMaxTagBytes = 64 << 10;

TagLib::String FromUtf8(const std::string& text) {
    return TagLib::String(text, TagLib::String::UTF8);
}

std::string ToUtf8(const TagLib::String& text) {
    return text.to8Bit(true);
}

// Latin-1 where every character is one, else UTF-16 (with its byte-order mark).
TagLib::String::Type EncodingFor(const TagLib::String& text) {
    return text.isLatin1() ? TagLib::String::Latin1 : TagLib::String::UTF16;
}

// The whole tag's size from its header, footer included; 0 when `head` is no ID3v2 header.
std::size_t TagSize(std::string_view head) {
    if (head.size() < kHeaderBytes || !head.starts_with("ID3")) {
        return 0;
    }
    std::size_t size = 0;
    for (std::size_t i = 6; i < kHeaderBytes; ++i) {
        const auto byte = static_cast<unsigned char>(head[i]);
        if (byte >= 0x80) {
            return 0;  // not a synchsafe size: not a tag
        }
        size = size << 7 | byte;
    }
    const bool footer = (static_cast<unsigned char>(head[5]) & 0x10) != 0;
    return kHeaderBytes + size + (footer ? kHeaderBytes : 0);
}

void SetText(TagLib::ID3v2::Tag& tag, const char* id, const std::string& value) {
    tag.removeFrames(id);
    if (value.empty()) {
        return;
    }
    const TagLib::String text = FromUtf8(value);
    auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(TagLib::ByteVector(id),
                                                                          EncodingFor(text));
    frame->setText(text);
    tag.addFrame(frame.release());
}

void SetWorkId(TagLib::ID3v2::Tag& tag, const std::string& workId) {
    const TagLib::String description(std::string(kWorkIdFrame), TagLib::String::UTF8);
    if (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, description)) {
        tag.removeFrame(old);
    }
    if (workId.empty()) {
        return;
    }
    const TagLib::String text = FromUtf8(workId);
    auto frame = std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(EncodingFor(text));
    frame->setDescription(description);
    frame->setText(text);
    tag.addFrame(frame.release());
}

void SetPage(TagLib::ID3v2::Tag& tag, const std::string& page) {
    tag.removeFrames("WOAF");
    const TagLib::String address = FromUtf8(page);
    if (page.empty() || !address.isLatin1()) {
        return;  // a URL frame holds Latin-1 alone
    }
    auto frame = std::make_unique<TagLib::ID3v2::UrlLinkFrame>(TagLib::ByteVector("WOAF"));
    frame->setUrl(address);
    tag.addFrame(frame.release());
}

std::string FrameText(const TagLib::ID3v2::Tag& tag, const char* id) {
    const TagLib::ID3v2::FrameList& frames = tag.frameList(id);
    return frames.isEmpty() ? std::string() : ToUtf8(frames.front()->toString());
}

}  // namespace

std::optional<std::string> Tagged(std::string_view audio, const TagFields& fields) {
    TagLib::ByteVector bytes(audio.data(), static_cast<unsigned int>(audio.size()));
    TagLib::ByteVectorStream stream(bytes);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true,
                            TagLib::AudioProperties::Average);
    const TagLib::AudioProperties* properties = file.audioProperties();
    if (!file.isValid() || properties == nullptr || properties->lengthInMilliseconds() <= 0 ||
        properties->sampleRate() <= 0) {
        return std::nullopt;
    }
    // The tag is made on its own and put in front of the audio, never where TagLib would
    // look for one in the file (it also takes an "ID3" met before the first frame it trusts
    // for a tag, and would write over audio there).
    TagLib::ID3v2::Tag tag;
    SetText(tag, "TIT2", fields.title);
    SetText(tag, "TPE1", fields.singer);
    SetWorkId(tag, fields.workId);
    SetPage(tag, fields.page);
    const TagLib::ByteVector rendered = tag.render(TagLib::ID3v2::v3);
    std::string tagged(rendered.data(), rendered.size());
    if (TagSize(tagged) != tagged.size()) {
        return std::nullopt;
    }
    tagged += WithoutTag(audio);
    return tagged;
}

std::optional<TagFields> ReadTag(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(kHeaderBytes, '\0');
    if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) {
        return std::nullopt;
    }
    const std::size_t size = TagSize(head);
    if (size == 0 || size > kMaxTagBytes) {
        return std::nullopt;
    }
    head.resize(size);
    if (!in.read(head.data() + kHeaderBytes, static_cast<std::streamsize>(size - kHeaderBytes))) {
        return std::nullopt;
    }
    TagLib::ByteVector bytes(head.data(), static_cast<unsigned int>(head.size()));
    TagLib::ByteVectorStream stream(bytes);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    if (tag == nullptr) {
        return std::nullopt;
    }
    TagFields fields;
    fields.title = FrameText(*tag, "TIT2");
    fields.singer = FrameText(*tag, "TPE1");
    const TagLib::String description(std::string(kWorkIdFrame), TagLib::String::UTF8);
    if (auto* frame = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, description)) {
        const TagLib::StringList values = frame->fieldList();
        fields.workId = values.size() > 1 ? ToUtf8(values[1]) : std::string();
    }
    const TagLib::ID3v2::FrameList& pages = tag->frameList("WOAF");
    if (!pages.isEmpty()) {
        fields.page = ToUtf8(pages.front()->toString());
    }
    return fields;
}

std::string_view WithoutTag(std::string_view file) {
    const std::size_t size = TagSize(file);
    return size <= file.size() ? file.substr(size) : std::string_view();
}

}  // namespace brelloq::download
