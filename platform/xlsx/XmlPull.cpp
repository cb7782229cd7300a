/*
 * Pulls XML from a part one event at a time (start tag, end tag, text, end of input) over a
 * sliding buffer, so the part need not be in memory as a whole. next() drives it: fill() discards
 * consumed bytes and reads more, find() and findTagEnd() locate the end of the markup at pos_, and
 * parseTag() splits a start tag into name and attributes. Name, attributes and text are shared
 * state that the following next() may overwrite, so callers take what they need first. Broken
 * markup ends in an exception from damaged().
 */
#include "platform/xlsx/XmlPull.h"

#include "platform/codec/Cp932.h"

#include <cstring>

namespace tmv::xlsx::detail {

namespace {

constexpr std::size_t kWindow = 1 << 16;
constexpr auto npos = std::string::npos;

// Prefixes are dropped, not resolved to namespaces: "r:id" and "id" both come out as "id".
std::string_view localName(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// Decodes in one pass, and what it has written is not scanned again: "&amp;lt;" gives the text
// "&lt;", and "&#13;" keeps its carriage return while a literal CR or CR LF becomes one LF. Input
// it can't read as a reference stays in the text, starting with its '&'.
void appendXmlText(std::string& out, std::string_view raw) {
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t stop = raw.find_first_of("&\r", i);
        if (stop == std::string_view::npos) {
            out.append(raw.substr(i));
            return;
        }
        out.append(raw.substr(i, stop - i));
        i = stop;
        if (raw[i] == '\r') {
            out += '\n';
            i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        const std::size_t semi = raw.find(';', i);
        // The semicolon may be at most 12 bytes after the '&', so a stray '&' doesn't pair with
        // one far along the text. next() relies on the same limit when it cuts text into pieces.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += '&';
            ++i;
            continue;
        }
        const std::string_view ent = raw.substr(i + 1, semi - i - 1);
        bool known = true;
        if (ent == "lt") out += '<';
        else if (ent == "gt") out += '>';
        else if (ent == "amp") out += '&';
        else if (ent == "quot") out += '"';
        else if (ent == "apos") out += '\'';
        else if (ent.size() > 1 && ent[0] == '#') {
            const bool hex = ent[1] == 'x' || ent[1] == 'X';
            // strtoul needs a terminated string, which a view isn't. For "&#x41;" the digits are
            // "41", read in base 16 as 65, the letter A.
            const std::string digits(ent.substr(hex ? 2 : 1));
            char* end = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            if (digits.empty() || *end != '\0') known = false;
            else if (cp < 0x110000) codec::appendUtf8(out, static_cast<char32_t>(cp));
        } else {
            known = false;
        }
        if (!known) {
            out += '&';
            ++i;
            continue;
        }
        i = semi + 1;
    }
}

void XmlPull::damaged() const {
    throw XlsxError(damagedPart(in_.part()));
}

// Moves the unread bytes to the front, so indexes and views into buf_ taken before a call no
// longer hold; offsets counted from pos_ do. base_ grows by what was erased, which keeps base_ +
// pos_ the same position in the part.
bool XmlPull::fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        buf_.erase(0, pos_);
        base_ += pos_;
        pos_ = 0;
    }
    const std::size_t old = buf_.size();
    buf_.resize(old + kWindow);
    const std::size_t got = in_.read(buf_.data() + old, kWindow);
    buf_.resize(old + got);
    if (got == 0) eof_ = true;
    return got > 0;
}

// Both `from` and the result count from pos_, so they survive a refill.
std::size_t XmlPull::find(std::string_view what, std::size_t from) {
    for (;;) {
        const std::size_t at = std::string_view(buf_).find(what, pos_ + from);
        if (at != npos) return at - pos_;
        const std::size_t have = buf_.size() - pos_;
        if (have > kMaxMarkup) damaged(); // no markup is that long in a sound part
        // Resumes where a match could still straddle the old end: with 10 bytes searched for
        // "-->", the next search starts at 8, as the last two may be its beginning.
        if (have + 1 > what.size()) from = std::max(from, have + 1 - what.size());
        if (!fill()) return npos;
    }
}

// A '>' inside a quoted value doesn't end the tag, so the open quote is remembered across refills.
// The result counts from pos_, as in find().
std::size_t XmlPull::findTagEnd(std::size_t from) {
    char quote = 0;
    std::size_t i = from;
    for (;;) {
        if (i > kMaxMarkup) damaged();
        while (pos_ + i < buf_.size()) {
            const char c = buf_[pos_ + i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i;
            } else if (c == '<') {
                return npos; // markup inside a tag
            }
            ++i;
        }
        if (!fill()) return npos;
    }
}

void XmlPull::parseTag(std::string_view tag) {
    attrs_.clear();
    std::size_t end = tag.size();
    while (end > 0 && isSpace(tag[end - 1])) --end;
    selfClosing_ = end > 0 && tag[end - 1] == '/';
    if (selfClosing_) --end;
    tag = tag.substr(0, end);
    std::size_t i = 0;
    while (i < tag.size() && !isSpace(tag[i])) ++i;
    if (i == 0) damaged();
    name_.assign(localName(tag.substr(0, i)));
    for (;;) {
        while (i < tag.size() && isSpace(tag[i])) ++i;
        if (i >= tag.size()) return;
        const std::size_t nameBegin = i;
        while (i < tag.size() && tag[i] != '=' && !isSpace(tag[i])) ++i;
        const std::string_view qname = tag.substr(nameBegin, i - nameBegin);
        while (i < tag.size() && isSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') damaged();
        ++i;
        while (i < tag.size() && isSpace(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) damaged();
        const char quote = tag[i++];
        const std::size_t close = tag.find(quote, i);
        if (close == std::string_view::npos) damaged();
        // Namespace declarations are checked for form like other attributes but not kept. Values
        // are stored raw; attr() decodes them when asked.
        if (qname != "xmlns" && qname.substr(0, 6) != "xmlns:")
            attrs_.emplace_back(localName(qname), tag.substr(i, close - i));
        i = close + 1;
    }
}

std::string XmlPull::attr(std::string_view localName) const {
    for (const auto& [name, raw] : attrs_)
        if (name == localName) {
            std::string out;
            appendXmlText(out, raw);
            return out;
        }
    return {};
}

// Tells an absent attribute from an empty one, since attr() gives an empty string for both.
bool XmlPull::hasAttr(std::string_view localName) const {
    for (const auto& a : attrs_)
        if (a.first == localName) return true;
    return false;
}

XmlPull::Kind XmlPull::next() {
    // The second half of a self-closing tag: "<c/>" gives StartTag, then EndTag, so callers handle
    // it like "<c></c>". name_, begin_ and end_ still hold the start tag's values.
    if (pendingEnd_) {
        pendingEnd_ = false;
        selfClosing_ = false;
        attrs_.clear();
        tag_.clear();
        return Kind::EndTag;
    }
    for (;;) {
        if (pos_ >= buf_.size() && !fill()) return Kind::End;
        if (buf_[pos_] != '<') {
            // A text longer than the window is handed out in pieces of about
            // the window (the callers join them), so it costs the window,
            // not its length. A piece never ends inside a reference or
            // between CR and LF.
            std::size_t len = npos;
            while (len == npos) {
                const std::size_t lt = std::string_view(buf_).find('<', pos_);
                if (lt != npos) len = lt - pos_;
                else if (buf_.size() - pos_ >= kWindow || !fill()) len = buf_.size() - pos_;
            }
            // Only a piece touching the end of the buffer, with input perhaps still to come, can
            // split a reference or a CR LF. The held-back bytes open the next piece.
            if (pos_ + len == buf_.size() && !eof_) {
                const std::string_view piece = std::string_view(buf_).substr(pos_, len);
                const std::size_t amp = piece.rfind('&');
                // A reference spans at most 13 bytes with its semicolon. With "&am" at the end it
                // may still be completed, so the piece stops before it; an '&' followed by 12 or
                // more bytes without a semicolon is plain text already.
                if (amp != npos && amp + 13 > len && piece.find(';', amp) == npos) len = amp;
                if (len > 1 && buf_[pos_ + len - 1] == '\r') --len;
            }
            text_.clear();
            appendXmlText(text_, std::string_view(buf_).substr(pos_, len));
            pos_ += len;
            return Kind::Text;
        }
        // Nine bytes is the length of "<![CDATA[", the longest opening compared below; without
        // them one cut by the buffer's end would be mistaken for other markup.
        while (buf_.size() - pos_ < 9 && fill()) {
        }
        const std::string_view w = std::string_view(buf_).substr(pos_);
        if (w.substr(0, 2) == "<?") {
            const std::size_t e = find("?>", 2);
            if (e == npos) damaged();
            pos_ += e + 2;
            continue;
        }
        if (w.substr(0, 4) == "<!--") {
            const std::size_t e = find("-->", 4);
            if (e == npos) damaged();
            pos_ += e + 3;
            continue;
        }
        if (w.substr(0, 9) == "<![CDATA[") {
            const std::size_t e = find("]]>", 9);
            if (e == npos) damaged();
            text_.clear();
            // References aren't decoded in CDATA, but line endings are unified as in other text.
            for (std::size_t i = pos_ + 9; i < pos_ + e; ++i) {
                if (buf_[i] == '\r') {
                    text_ += '\n';
                    if (i + 1 < pos_ + e && buf_[i + 1] == '\n') ++i;
                } else {
                    text_ += buf_[i];
                }
            }
            pos_ += e + 3;
            return Kind::Text;
        }
        if (w.substr(0, 2) == "<!") damaged(); // no document types in a book
        const std::size_t e = findTagEnd(1);
        if (e == npos) damaged();
        // Offsets in the part, from the '<' to just past the '>': "<c r="A1"/>" at 100 has e = 10,
        // so begin_ is 100 and end_ 111.
        begin_ = base_ + pos_;
        end_ = begin_ + e + 1;
        tag_.assign(buf_, pos_ + 1, e - 1);
        pos_ += e + 1;
        if (!tag_.empty() && tag_[0] == '/') {
            std::size_t b = 1, n = tag_.size();
            while (n > b && isSpace(tag_[n - 1])) --n;
            name_.assign(localName(std::string_view(tag_).substr(b, n - b)));
            attrs_.clear();
            selfClosing_ = false;
            return Kind::EndTag;
        }
        parseTag(tag_);
        pendingEnd_ = selfClosing_;
        return Kind::StartTag;
    }
}

} // namespace tmv::xlsx::detail
