/*
 * Turns a stored mail, the send options and customer records into the CR LF text that is
 * submitted. foldMail rewrites the placeholders and notes which fields the text uses. Its result
 * feeds both headerLines, through HeaderValues::mail, and recordLines, through the flags, so
 * folding comes before either. The lines those two build are still raw; mailText joins them and
 * passes each one through cleanLine. The functions work on their arguments alone and share no
 * state.
 */
#include "websend/SubmitFormat.h"

#include "foundation/Dates.h"
#include "foundation/TextUtil.h"
#include "mail/prepare/Placeholders.h"

#include <cstdio>

namespace tmv::websend {
namespace {

// The index of a field here is also its index in FieldFlags and in the array inside recordLines: 0
// is A, 4 is K, 5 is L and 6 is E. A change of order has to be made in all three, or a flag would
// switch on the wrong line.
constexpr std::array<mail::PlaceholderField, 7> kFieldOrder{
    mail::PlaceholderField::Name,       mail::PlaceholderField::FamilyName, mail::PlaceholderField::Kana,
    mail::PlaceholderField::FamilyKana, mail::PlaceholderField::MemberNo,   mail::PlaceholderField::CardNo,
    mail::PlaceholderField::Email};

// Copies the stretches between hits into a new string and goes on searching behind each hit, so
// inserted text is not searched again. An empty `from` would match without moving `pos` and loop
// forever, hence the early return.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty())
        return;
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const auto hit = text.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    // Each hit moves `pos` to at least 1, so 0 means there was none and `text` stays untouched.
    if (pos == 0)
        return;
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

// Takes the first table entry of the field. A field without an entry gives an empty view, which
// foldMail would find in any text and count as used.
std::string_view canonicalOf(mail::PlaceholderField field) {
    for (const auto& form : mail::placeholderForms())
        if (form.field == field)
            return form.text; // the table starts with the canonical forms
    return {};
}

// Up to and including the first full-width blank; all of it without one.
std::string familyWithBlank(const std::string& value) {
    const auto pos = value.find("　");
    return pos == std::string::npos ? value : value.substr(0, pos + std::string_view("　").size());
}

} // namespace

std::string foldMarks(std::string_view text) {
    std::string out(text);
    const auto& forms = mail::placeholderForms();
    // The first seven forms are the canonical ones; the others fold, in the
    // table's order (full-width small, half-width capital, half-width small).
    for (std::size_t i = 7; i < forms.size(); ++i)
        replaceAll(out, forms[i].text, canonicalOf(forms[i].field));
    return out;
}

FoldedMail foldMail(std::string_view subject, const std::vector<std::string>& body) {
    FoldedMail folded;
    folded.body.reserve(body.size());
    for (const auto& line : body)
        folded.body.push_back(foldMarks(line));
    folded.subject = foldMarks(subject);
    // L and E are set here for good; the loop below decides only the first five flags.
    folded.used = {false, false, false, false, false, true, true};
    for (std::size_t f = 0; f < 5; ++f) {
        // The search runs on the folded texts, so looking for the canonical form covers the other
        // spellings too. It stops at the first hit, subject before body.
        const std::string_view mark = canonicalOf(kFieldOrder[f]);
        bool found = folded.subject.find(mark) != std::string::npos;
        for (std::size_t i = 0; !found && i < folded.body.size(); ++i)
            found = folded.body[i].find(mark) != std::string::npos;
        folded.used[f] = found;
    }
    return folded;
}

// Works on UTF-8 bytes. U+0085 (c2 85) becomes two blanks, one per byte, while U+2028 (three
// bytes) shrinks to one blank, so the result can be shorter than the input.
std::string cleanLine(std::string_view line) {
    std::string out(line);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Where plain char is signed, bytes from 0x80 up would be negative and pass the test for c
        // < 0x20, blanking Japanese text.
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\'') {
            out[i] = ' ';
        } else if (c == 0xc2 && i + 1 < out.size()) {
            const auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9f) { // C1 controls
                out[i] = ' ';
                out[i + 1] = ' ';
                ++i;
            }
        } else if (c == 0xe2 && i + 2 < out.size() && static_cast<unsigned char>(out[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(out[i + 2]) == 0xa8 ||
                    static_cast<unsigned char>(out[i + 2]) == 0xa9)) {
            // U+2028 / U+2029: line and paragraph separators.
            out.replace(i, 3, " ");
        }
    }
    return out;
}

// Cleaning can create new blanks at the ends, which the second trim removes: "Sale" in double
// quotes becomes Sale with a blank on either side, then plain Sale.
std::string submittedSubject(std::string_view stored) {
    return foundation::SP_TrimBlanks(cleanLine(foundation::SP_TrimBlanks(std::string(stored))));
}

std::vector<std::string> headerLines(const HeaderValues& v) {
    std::vector<std::string> lines;
    // The caller must have set `mail`; it is dereferenced without a test.
    const FoldedMail& mail = *v.mail;
    lines.reserve(mail.body.size() + 10);
    lines.push_back("0:" + v.accountKey);
    lines.push_back("1:" + v.mailNo);
    lines.push_back("2:" + std::to_string(v.recordCount));
    // The parts join to fourteen digits with the seconds fixed at 00: "20250314", "09" and "30"
    // give "20250314093000".
    lines.push_back("3:" +
                    foundation::SP_FmtDateTime(v.options.dateYmd + v.options.hour + v.options.minute + "00"));
    lines.push_back("4:全て");
    lines.push_back("5:" + foundation::plainTrim(v.options.sender));
    lines.push_back("6:DUMMY");
    lines.push_back("7:" + mail.subject);
    for (std::size_t i = 0; i < mail.body.size(); ++i) {
        char num[24];
        std::snprintf(num, sizeof num, "%03zu", i + 1);
        lines.push_back("8:" + std::string(num) + ":" + mail.body[i]);
    }
    lines.push_back("X:" + std::to_string(v.options.specialDay));
    lines.push_back("G:" + v.options.dayOffset);
    lines.push_back("9:");
    return lines;
}

RecordValues recordValues(const extraction::CustMstRec& c) {
    RecordValues v;
    v.a = foundation::SP_TrimBlanks(c.M1KhNamZ);
    v.b = familyWithBlank(v.a);
    v.c = foundation::SP_TrimBlanks(c.M1KhNamH);
    v.d = familyWithBlank(v.c);
    v.k = c.M1KaiBan;
    v.l = c.M1MisBan + "-" + c.M1KikBan + "-" + c.M1KaiBan;
    v.e = foundation::SP_TrimBlanks(c.M1EmaAdr);
    return v;
}

// "S:" and "@:" enclose the record even if no optional field is used. A specialDay other than 1 or
// 2 adds no date line. The reserve of 10 is the two marks, seven fields and one date.
std::vector<std::string> recordLines(const extraction::CustMstRec& customer, const FieldFlags& used,
                                     int specialDay) {
    const RecordValues v = recordValues(customer);
    const std::array<std::pair<const char*, const std::string*>, 7> fields{
        {{"A:", &v.a}, {"B:", &v.b}, {"C:", &v.c}, {"D:", &v.d}, {"K:", &v.k}, {"L:", &v.l}, {"E:", &v.e}}};
    std::vector<std::string> lines;
    lines.reserve(10);
    lines.emplace_back("S:");
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (used[i])
            lines.push_back(fields[i].first + *fields[i].second);
    if (specialDay == 1)
        lines.push_back("Y:" + customer.M1KhBart);
    else if (specialDay == 2)
        lines.push_back("Z:" + customer.M1KhSraB);
    lines.emplace_back("@:");
    return lines;
}

// Each line is cleaned before its CR LF is added; cleaning the joined text would blank the line
// ends as well. The record pointers must not be null.
std::string mailText(const std::vector<std::string>& header,
                     const std::vector<const std::vector<std::string>*>& records) {
    std::string text;
    for (const auto& line : header) {
        text += cleanLine(line);
        text += "\r\n";
    }
    for (const auto* record : records)
        for (const auto& line : *record) {
            text += cleanLine(line);
            text += "\r\n";
        }
    return text;
}

std::string submissionSubject(std::string_view accountNo) {
    return "ネットで送信(" + std::string(accountNo) + ")";
}

} // namespace tmv::websend
