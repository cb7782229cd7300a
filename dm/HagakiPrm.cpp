/*
 * Turns the fixed-width settings record into PostcardPrintSettings and back. Loading goes from the
 * head of the file through the tag check to the field parser, which limits the values and then
 * fits them to the current run; saving writes the fields over the old record and replaces the
 * file. Both directions share one table of offsets and widths, so a change there alters the stored
 * format for reading and writing alike.
 */
#include "dm/HagakiPrm.h"

#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tmv::dm {

namespace {

// The used length is the end of the last field: kFont starts at 303 and is 128 wide, which gives
// 431.
constexpr std::size_t kRecordLength = 4096, kUsed = 431;

struct PrmField {
    std::size_t offset, width;
};
constexpr PrmField kTag{0, 8}, kPrmRange{8, 1}, kPrmFirst{9, 6}, kPrmLast{15, 6}, kHDir{21, 1}, kH{22, 6},
    kVDir{28, 6}, kV{34, 6}, kDash{40, 1}, kSender{41, 1}, kMember{42, 1}, kRow{43, 6}, kCol{49, 6},
    kFrames{55, 1}, kDirection{56, 1}, kSizeMode{57, 2}, kAddrPt{59, 4}, kNamePt{63, 4}, kFont{303, 128};

std::string field(const std::string& rec, PrmField f) {
    if (rec.size() <= f.offset)
        return {};
    return rec.substr(f.offset, f.width);
}

// The leading number of a field; a blank or non-numeric field reads 0.
double number(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ')
        ++p;
    char* end = nullptr;
    // end equals p when nothing was parsed. A huge value such as 1e999 overflows to infinity and
    // also reads 0, so callers get finite numbers only.
    const double v = std::strtod(p, &end);
    return end == p || !std::isfinite(v) ? 0 : v;
}

int whole(const std::string& t, int lo, int hi, int fallback) {
    // The range is tested on the double, because casting a value too big for int is undefined.
    // Outside the range the fallback is taken, not the nearest bound: a start row of 2000000 gives
    // 1.
    const double v = std::nearbyint(number(t));
    if (v < lo || v > hi)
        return fallback;
    return static_cast<int>(v);
}

// Unlike whole(), this takes the nearest bound: a blank address size reads 0 and becomes 11.
float clampF(const std::string& t, float lo, float hi) {
    return std::clamp(static_cast<float>(number(t)), lo, hi);
}

std::string decimal(double v) {
    std::ostringstream s;
    s << static_cast<float>(v);
    return s.str();
}

// The padding wipes the old value: "3" over "120" must not leave "320". The record must already
// reach the field, since replace() throws when the offset lies past the end.
void put(std::string& rec, PrmField f, const std::string& cp932) {
    std::string v = cp932.substr(0, f.width);
    v.resize(f.width, ' ');
    rec.replace(f.offset, f.width, v);
}

} // namespace

PostcardPrintSettings hagakiDefaults(const HagakiRun& run) {
    PostcardPrintSettings s;
    s.addressCount = run.addressCount;
    s.last = run.addressCount;
    return s;
}

PostcardPrintSettings parseHagakiRecord(const std::string& rec, const HagakiRun& run, std::string_view tag) {
    if (field(rec, kTag) != tag)
        return hagakiDefaults(run);
    PostcardPrintSettings s;
    s.addressCount = run.addressCount;
    s.fontName = foundation::SP_TrimBlanks(codec::fromCp932Lossy(field(rec, kFont)));
    if (s.fontName.empty())
        s.fontName = "ＭＳ 明朝";
    // Each value within its field's range; a damaged value takes the default.
    s.rangeMode = whole(field(rec, kPrmRange), 1, 2, 1);
    s.first = whole(field(rec, kPrmFirst), -999999, 999999, 1);
    s.last = whole(field(rec, kPrmLast), -999999, 999999, run.addressCount);
    s.hShiftDir = whole(field(rec, kHDir), 1, 2, 1);
    s.hShift = clampF(field(rec, kH), 0, 6);
    s.vShiftDir = whole(field(rec, kVDir), 1, 2, 1);
    s.vShift = clampF(field(rec, kV), 0, 6);
    s.dash = whole(field(rec, kDash), 1, 3, 1);
    s.sender = whole(field(rec, kSender), 1, 2, 1);
    s.member = whole(field(rec, kMember), 1, 2, 1);
    s.startRow = whole(field(rec, kRow), -999999, 999999, 1);
    s.startColumn = whole(field(rec, kCol), -999999, 999999, 1);
    s.frames = whole(field(rec, kFrames), 1, 2, 2);
    s.direction = whole(field(rec, kDirection), 1, 2, 1);
    s.sizeMode = whole(field(rec, kSizeMode), 1, 2, 1);
    s.addrPt = clampF(field(rec, kAddrPt), 11, 24);
    s.namePt = clampF(field(rec, kNamePt), 12, 32);
    // Corrections for the run.
    if (s.first > run.addressCount)
        s.first = 1;
    // A range saved for 120 addresses ends at 50 when the run has 50.
    if (s.last > run.addressCount)
        s.last = run.addressCount;
    // Row and column name one start cell, so row 7 on a sheet of 6 rows sends both back to 1.
    if (s.startRow > run.sheetRows || s.startColumn > run.sheetAcross)
        s.startRow = s.startColumn = 1;
    if (s.startRow <= 0)
        s.startRow = 1;
    if (s.startColumn <= 0)
        s.startColumn = 1;
    if (run.labels) {
        s.dash = 1;
        s.rangeMode = 1;
    }
    return s;
}

PostcardPrintSettings SP_LoadHagakiPrm(const std::filesystem::path& file, const HagakiRun& run) {
    // A regular file only: never through a link, never waiting on a FIFO.
    const records::FileRead read = records::readRegularFileHead(file, kUsed);
    if (!read.ok())
        return hagakiDefaults(run);
    return parseHagakiRecord(read.bytes, run);
}

std::string formatHagakiRecord(const PostcardPrintSettings& s, std::string rec, std::string_view tag) {
    // Has to come before the first put(); a save without an old file starts from an empty string.
    if (rec.size() < kUsed)
        rec.resize(kUsed, ' ');
    put(rec, kTag, std::string(tag));
    put(rec, kPrmRange, std::to_string(s.rangeMode));
    put(rec, kPrmFirst, std::to_string(s.first));
    put(rec, kPrmLast, std::to_string(s.last));
    put(rec, kHDir, std::to_string(s.hShiftDir));
    put(rec, kH, decimal(s.hShift));
    put(rec, kVDir, std::to_string(s.vShiftDir));
    put(rec, kV, decimal(s.vShift));
    put(rec, kDash, std::to_string(s.dash));
    put(rec, kSender, std::to_string(s.sender));
    put(rec, kMember, std::to_string(s.member));
    put(rec, kRow, std::to_string(s.startRow));
    put(rec, kCol, std::to_string(s.startColumn));
    put(rec, kFrames, std::to_string(s.frames));
    put(rec, kDirection, std::to_string(s.direction));
    put(rec, kSizeMode, std::to_string(s.sizeMode));
    put(rec, kAddrPt, decimal(s.addrPt));
    put(rec, kNamePt, decimal(s.namePt));
    // put() cuts by plain bytes and could split a double-byte character, so the font name is cut
    // and padded by the codec helpers instead.
    const std::string font = codec::padBytes(codec::cutBytes(s.fontName, kFont.width), kFont.width);
    rec.replace(kFont.offset, kFont.width, codec::toCp932(font));
    return rec;
}

bool SP_SaveHagakiPrm(const std::filesystem::path& file, const PostcardPrintSettings& s) {
    std::string old;
    {
        if (auto bytes = records::readWholeFile(file))
            old = std::move(*bytes);
    }
    std::string rec = formatHagakiRecord(s, old.substr(0, std::min(old.size(), kUsed)));
    if (old.size() > kUsed)
        rec += old.substr(kUsed); // bytes past the used fields as they were
    try {
        records::replaceFileAtomically(file, rec);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace tmv::dm
