#pragma once

// How a saved recording's file is named: a template of literal text and fields, as
// `brelloq-cli download --name` takes it and the windows' folder chooser offers it.
//
//   {title}   the song's name as listed
//   {singer}  the singer's name on the homepage (empty where the homepage gives none)
//   {id}      the work id
//   {index}   the row's position in the singer's whole list, the first being 1
//   {{ }}     a brace
//
// The default, "{title}", names files by the song alone. ".mp3" is added by the naming
// (file_names.h), which also makes the whole name safe and tells equal names apart. Texts
// are UTF-8.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelloq::download {

// One row's values for the fields, UTF-8.
struct NameFields {
    std::string title;
    std::string singer;
    std::string id;
    std::string index;
};

class NameTemplate {
  public:
    // The default template, "{title}".
    NameTemplate();

    // The template of `text`, or nothing with `error` set (English, one line) for an
    // unknown field or a brace that is not closed or not opened.
    static std::optional<NameTemplate> Parse(std::string_view text, std::string& error);

    // The name's stem for one row: each field's value with the characters no file system
    // takes made '_' (line breaks and other control characters, \ / : * ? " < > |), so a
    // value never adds a folder to the name. A field with no value takes with it what
    // joins it to the rest of the name: a bracket pair around it alone, and the separator
    // (spaces and punctuation) between it and the next field with a value, or, when none
    // follows, the field before it; so "{singer} - {title}" of a song whose singer is not
    // known is the title alone, "{index}. {singer} - {title}" is "7. 晴天", and no name
    // begins or ends with a stray separator of the template.
    std::string Render(const NameFields& fields) const;

    // Whether the template names files the way "{title}" does.
    bool IsDefault() const;

  private:
    struct Piece {
        std::string NameFields::*field = nullptr;  // nullptr: literal text
        std::string literal;
    };

    std::vector<Piece> pieces_;
};

}  // namespace brelloq::download
