// A small pull reader of XML for parts too large to hold as a DOM (sheet
// rows, shared strings): it hands out one start tag, end tag or text at a
// time from a PartReader, keeping only the token in hand and a 64 KB window.
//
// What it reads: elements with attributes (names without their prefix),
// text with the five predefined entities and character references, CDATA;
// comments and processing instructions are skipped. Line ends in text become
// "\n" as XML asks. A document type declaration, an unclosed markup or a
// part that ends inside a tag is refused with the damaged-part message, as
// is a part beyond the unpack bound (PartReader).
//
// A tag, comment, processing instruction or CDATA section longer than
// kMaxMarkup is refused as a damaged part (no writer makes one; a cell's
// whole text is far shorter).
//
// Cost: one pass over the bytes; memory the window plus at most kMaxMarkup
// (a text is handed out in pieces of about the window).
#pragma once

#include "platform/xlsx/XlsxParts.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::xlsx::detail {

// The longest tag, comment, processing instruction or CDATA section read.
inline constexpr std::size_t kMaxMarkup = std::size_t{1} << 20;

class XmlPull {
public:
    enum class Kind { StartTag, EndTag, Text, End };

    explicit XmlPull(PartReader& in) : in_(in) {}

    // The next token. A self-closing tag gives a StartTag (selfClosing())
    // and then its EndTag.
    Kind next();

    // StartTag, EndTag: the element's name without its prefix.
    std::string_view name() const { return name_; }
    bool selfClosing() const { return selfClosing_; }
    // StartTag: an attribute's decoded value by its name without prefix;
    // "" when it is missing.
    std::string attr(std::string_view localName) const;
    bool hasAttr(std::string_view localName) const;
    // Text: the decoded text; a text longer than the 64 KB window comes as
    // several Text tokens in a row, to be joined.
    const std::string& text() const { return text_; }
    // StartTag, EndTag: the tag's own text between "<" and ">" (names with
    // their prefixes; a self-closing tag ends in "/"), "" for the EndTag that
    // follows a self-closing tag.
    std::string_view rawTag() const { return tag_; }
    // Byte offsets in the part of the current tag: its "<" and one past its ">".
    std::uint64_t tokenBegin() const { return begin_; }
    std::uint64_t tokenEnd() const { return end_; }

private:
    bool fill();
    // The position of `what` at or after `from` in the window, reading more
    // as needed; npos at the end of the part.
    std::size_t find(std::string_view what, std::size_t from);
    std::size_t findTagEnd(std::size_t from);
    [[noreturn]] void damaged() const;
    void parseTag(std::string_view tag);

    PartReader& in_;
    std::string buf_;
    std::size_t pos_ = 0;
    std::uint64_t base_ = 0; // offset in the part of buf_[0]
    bool eof_ = false;
    bool pendingEnd_ = false;
    bool selfClosing_ = false;
    std::string tag_;  // the current tag's text (attributes point into it)
    std::string name_;
    std::vector<std::pair<std::string_view, std::string_view>> attrs_; // local name, raw value
    std::string text_;
    std::uint64_t begin_ = 0, end_ = 0;
};

// Decodes entities and character references; "\r\n" and "\r" become "\n".
void appendXmlText(std::string& out, std::string_view raw);

} // namespace tmv::xlsx::detail
