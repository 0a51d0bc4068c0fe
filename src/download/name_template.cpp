/*
 * Parses a --name template into an ordered list of pieces and renders one row's file-name stem
 * from it. Parse walks the text once. It collects literal runs and turns each {name} into a piece
 * that points at a NameFields member. Render fills those pieces with values made safe by
 * WithSafeCharacters. Then, for each field left empty, it strips the bracket pair around it and
 * the separators that joined it. SeparatorAt alone decides what counts as a separator, for both
 * trimming helpers.
 */
#include "download/name_template.h"

#include <array>
#include <utility>

#include "download/file_names.h"

namespace brelloq::download {
namespace {

// Separators a template puts between fields: ASCII spaces and punctuation, and the
// ideographic space and the common CJK and typographic dashes and stops.
constexpr std::array<std::string_view, 8> kWideSeparators = {
    "\xE3\x80\x80" /* 　 */, "\xE3\x80\x81" /* 、 */, "\xEF\xBC\x8C" /* ， */,
    "\xEF\xBC\x9A" /* ： */, "\xC2\xB7" /* · */,      "\xE2\x80\x93" /* – */,
    "\xE2\x80\x94" /* — */,  "\xE3\x80\x82" /* 。 */};

// Returns the byte length of the separator that starts at `at`, or 0 when none starts there; `at`
// must lie inside `text`. A wide separator counts only when all its bytes are present.
std::size_t SeparatorAt(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (std::string_view(" -_.,;:~|+#&").find(c) != std::string_view::npos) {
        return 1;
    }
    for (std::string_view wide : kWideSeparators) {
        if (text.substr(at).starts_with(wide)) {
            return wide.size();
        }
    }
    return 0;
}

// Skips whole separators from the front, so " - 晴天" loses its first three bytes; a text made only
// of separators becomes empty.
std::string WithoutLeadingSeparators(std::string text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = SeparatorAt(text, at);
        if (length == 0) {
            break;
        }
        at += length;
    }
    return text.substr(at);
}

std::string WithoutTrailingSeparators(std::string text) {
    // Scanned from the front, so that a multi-byte separator is recognised whole.
    std::size_t keep = 0;
    // `keep` ends just past the last byte that starts no separator: "7. " keeps 1 byte, "7", and a
    // text of separators alone becomes empty.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SeparatorAt(text, at);
        at += length == 0 ? 1 : length;
        if (length == 0) {
            keep = at;
        }
    }
    return text.substr(0, keep);
}

// Bracket pairs, ASCII and full-width: an empty field takes a pair around it alone.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kBrackets = {{
    {"(", ")"},
    {"[", "]"},
    {"{", "}"},
    {"\xEF\xBC\x88", "\xEF\xBC\x89"} /* （） */,
    {"\xE3\x80\x90", "\xE3\x80\x91"} /* 【】 */,
    {"\xE3\x80\x8A", "\xE3\x80\x8B"} /* 《》 */,
}};

}  // namespace

NameTemplate::NameTemplate() : pieces_{{&NameFields::title, {}}} {}

// Stops at the first stray brace or unknown field, with `error` set. An empty text parses to a
// template with no pieces, whose stem is always empty.
std::optional<NameTemplate> NameTemplate::Parse(std::string_view text, std::string& error) {
    NameTemplate parsed;
    // Drops the default {title} piece that the constructor put in.
    parsed.pieces_.clear();
    std::string literal;
    auto endLiteral = [&] {
        if (!literal.empty()) {
            parsed.pieces_.push_back({nullptr, std::move(literal)});
            literal.clear();
        }
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        // A doubled brace, open or close, is one literal brace, so "{{title}}" is the text {title}
        // and not a field.
        if ((c == '{' || c == '}') && at + 1 < text.size() && text[at + 1] == c) {
            literal += c;
            ++at;
        } else if (c == '}') {
            error = "a \"}\" in --name closes no field (write \"}}\" for a brace)";
            return std::nullopt;
        } else if (c == '{') {
            // The field's name runs to the first "}" after the "{"; "{}" has an empty name and so
            // is unknown.
            const std::size_t close = text.find('}', at);
            if (close == std::string_view::npos) {
                error = "a \"{\" in --name is not closed (write \"{{\" for a brace)";
                return std::nullopt;
            }
            const std::string_view name = text.substr(at + 1, close - at - 1);
            static constexpr std::array<std::pair<std::string_view, std::string NameFields::*>, 4>
                kFields = {{{"title", &NameFields::title},
                            {"singer", &NameFields::singer},
                            {"id", &NameFields::id},
                            {"index", &NameFields::index}}};
            std::string NameFields::*field = nullptr;
            for (const auto& [known, which] : kFields) {
                field = name == known ? which : field;
            }
            if (field == nullptr) {
                // Only the first 40 bytes of the unknown name are quoted back.
                error = "--name has no field {" + std::string(name).substr(0, 40) +
                        "}; the fields are {title}, {singer}, {id} and {index}";
                return std::nullopt;
            }
            // The literal gathered so far goes in before the field, which keeps the pieces in
            // template order.
            endLiteral();
            parsed.pieces_.push_back({field, {}});
            // The loop's increment then steps past the "}".
            at = close;
        } else {
            literal += c;
        }
    }
    endLiteral();
    return parsed;
}

bool NameTemplate::IsDefault() const {
    // Only a template that is exactly "{title}" counts; "{title}.mp3" or " {title}" does not.
    return pieces_.size() == 1 && pieces_[0].field == &NameFields::title;
}

std::string NameTemplate::Render(const NameFields& fields) const {
    // Each piece's text, then the fields without a value taken out with what joins them.
    struct Rendered {
        bool field;
        std::string text;
    };
    std::vector<Rendered> parts;
    for (const Piece& piece : pieces_) {
        // Literal text goes in as written; only field values pass through WithSafeCharacters.
        parts.push_back(piece.field == nullptr
                            ? Rendered{false, piece.literal}
                            : Rendered{true, WithSafeCharacters(fields.*piece.field)});
    }
    std::size_t valuesAfter = 0;  // fields with a value after the one looked at
    for (const Rendered& part : parts) {
        // Counted once over all parts, then lowered at each field with a value, so at an empty
        // field it holds the number of fields with a value still to come.
        valuesAfter += part.field && !part.text.empty() ? 1 : 0;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].field) {
            continue;
        }
        if (!parts[i].text.empty()) {
            --valuesAfter;
            continue;
        }
        // Only a literal neighbour is trimmed: two fields side by side have nothing between them
        // to take away.
        Rendered* before = i > 0 && !parts[i - 1].field ? &parts[i - 1] : nullptr;
        Rendered* after = i + 1 < parts.size() && !parts[i + 1].field ? &parts[i + 1] : nullptr;
        if (before != nullptr && after != nullptr) {
            // For "{title} ({singer})" with no singer, " (" and ")" lose the pair, and the
            // trailing space then goes below, which leaves the title alone.
            for (const auto& [open, close] : kBrackets) {
                if (before->text.ends_with(open) && after->text.starts_with(close)) {
                    before->text.resize(before->text.size() - open.size());
                    after->text.erase(0, close.size());
                    break;
                }
            }
        }
        // With a value still to come, the separators after the empty field go; otherwise those
        // before it. For "{index}. {singer} - {title}" with the singer empty, " - " is stripped
        // and ". " kept.
        if (valuesAfter > 0 && after != nullptr) {
            after->text = WithoutLeadingSeparators(std::move(after->text));
        } else if (before != nullptr) {
            before->text = WithoutTrailingSeparators(std::move(before->text));
        }
    }
    std::string stem;
    for (const Rendered& part : parts) {
        stem += part.text;
    }
    return stem;
}

}  // namespace brelloq::download
