/*
 * Turns remembered values, dialog settings and cell numbers into the forms that records, widgets
 * and a print pass need. The functions keep nothing between calls; what lasts lies in the record
 * file, which load and save address through one table of byte positions. Loading repairs unusable
 * values, so its caller gets a valid range and paper, and saving answers with a message instead of
 * throwing. The two picker functions are inverses over the same row-by-row numbering, and
 * passSettings settles what labels may not choose.
 */
#include "dm/AddrPrintCore.h"

#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"

#include <QFontDatabase>

#include <algorithm>
#include <cctype>

namespace tmv::dm {

namespace {

// Place of one field in the record: bytes counted from 0, not characters.
struct F {
    std::size_t offset, width;
};
// The fields lie back to back: the shop starts at 12 + 1 = 13 and the sheet index ends at 31 + 2 =
// 33. Loading and saving share these positions, so changing one width shifts what existing files
// mean.
constexpr F kDmNo{0, 12}, kListMode{12, 1}, kShop{13, 4}, kRange{17, 1}, kCount{18, 4}, kFirst{22, 4},
    kLast{26, 4}, kPaper{30, 1}, kSheet{31, 2};

} // namespace

DmPrintPrmRec loadDmPrintPrm(const std::filesystem::path& file) {
    records::FixedRecord record(kAddrPrmRecordLength);
    DmPrintPrmRec v;
    if (records::readRecord(file, 1, record)) {
        auto get = [&](F f) { return foundation::SP_TrimBlanks(record.text(f.offset, f.width)); };
        v.dmNo = get(kDmNo);
        v.listMode = get(kListMode);
        v.shop = get(kShop);
        v.range = get(kRange);
        v.count = get(kCount);
        v.first = get(kFirst);
        v.last = get(kLast);
        v.paper = get(kPaper);
        v.sheetIndex = get(kSheet);
    }
    // The defaults stand outside the read, so they also apply when there was no record.
    if (v.listMode.empty())
        v.listMode = "1";
    // find() also accepts an empty string and pieces such as "12", hence the tests for emptiness
    // and size beside it.
    if (v.range.empty() || std::string_view("1234").find(v.range) == std::string_view::npos || v.range.size() != 1)
        v.range = "1";
    if (v.paper != "1" && v.paper != "2")
        v.paper = "2";
    return v;
}

std::string saveDmPrintPrm(const std::filesystem::path& file, const DmPrintPrmRec& v) {
    records::FixedRecord record(kAddrPrmRecordLength);
    // Reading the old record first keeps the bytes past the 33 written here; blanks are filled in
    // when there is nothing to read.
    if (!records::readRecord(file, 1, record))
        record.bytes().assign(kAddrPrmRecordLength, ' ');
    try {
        record.setText(kDmNo.offset, kDmNo.width, v.dmNo);
        record.setText(kListMode.offset, kListMode.width, v.listMode);
        record.setText(kShop.offset, kShop.width, v.shop);
        record.setText(kRange.offset, kRange.width, v.range);
        record.setText(kCount.offset, kCount.width, v.count);
        record.setText(kFirst.offset, kFirst.width, v.first);
        record.setText(kLast.offset, kLast.width, v.last);
        record.setText(kPaper.offset, kPaper.width, v.paper);
        record.setText(kSheet.offset, kSheet.width, v.sheetIndex);
        records::writeRecord(file, 1, record);
    } catch (const std::exception& e) {
        return std::string(kAddrPrmFileName) + " に書き込めませんでした。\n" + e.what();
    }
    return {};
}

void fillDmTargetListHandOver(foundation::HandOverRec& record, std::string_view device,
                              const foundation::SysSettings& settings, const DmTargetListReq& req) {
    foundation::SP_ClearHandOver(record);
    for (std::size_t i = 0; i < record.slot.size(); ++i)
        record.slot[i].clear();
    record.slot[0] = std::string(kAddrPrintCode);
    record.slot[1] = device == "LPT" ? settings.outputDevice : std::string(device);
    record.slot[2] = "OUT";
    record.slot[3] = settings.outputFile;
    record.slot[4] = req.dmNo;
    record.slot[5] = req.dmNo;
    record.slot[11] = req.range;
    record.slot[12] = req.count;
    record.slot[13] = req.first;
    record.slot[14] = req.last;
}

bool offeredPrintFont(std::string_view name) {
    if (name.empty() || std::string_view("@$&%").find(name.front()) != std::string_view::npos)
        return false;
    // Works on bytes: the first UTF-8 byte of a Japanese name is above the ASCII range, so the
    // name is offered at once. "Arial" runs to the end and is refused, while a hyphen is enough to
    // let a name through.
    for (unsigned char c : name) {
        const unsigned char u = static_cast<unsigned char>(std::toupper(c));
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ';
        if (!plain)
            return true;
    }
    return false;
}

std::vector<std::string> printFontChoices() {
    std::vector<std::string> out{"ＭＳ 明朝", "ＭＳ Ｐ明朝", "ＭＳ ゴシック", "ＭＳ Ｐゴシック"};
    for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese))
        out.push_back(family.toStdString());
    std::vector<std::string> kept;
    // Sorting comes later, so repeats are looked for in the whole kept list, not beside the
    // neighbour.
    for (const std::string& f : out)
        if (offeredPrintFont(f) && std::find(kept.begin(), kept.end(), f) == kept.end())
            kept.push_back(f);
    std::sort(kept.begin(), kept.end());
    return kept;
}

int takkuRowColToCell(int row, int column, int columns) {
    return (row - 1) * columns + column;
}

bool takkuCellToRowCol(int cell, int columns, int& row, int& column) {
    if (columns <= 0)
        return false;
    // With 4 columns, cell 7 leaves 3: row 2, column 3. Cell 8 leaves 0 and is the last column of
    // row 2, not column 0 of row 3.
    const int r = cell % columns;
    if (r != 0) {
        row = cell / columns + 1;
        column = r;
    } else {
        row = cell / columns;
        column = columns;
    }
    return true;
}

AddrRunSettings passSettings(const PostcardPrintSettings& s, bool labels, const TackSheet& sheet,
                             std::string_view device, std::string pictureFile) {
    AddrRunSettings r;
    r.device = std::string(device);
    r.postcard = !labels;
    r.sizeMode = s.sizeMode;
    r.addrPt = s.addrPt;
    r.namePt = s.namePt;
    r.direction = s.direction;
    // Labels get fixed values here whatever the dialog's greyed controls still hold: no dash
    // replacement, the full range, no picture.
    r.dash = labels ? 1 : s.dash;
    r.rangeMode = labels ? 1 : s.rangeMode;
    r.first = s.first;
    r.last = s.last;
    r.pictureFile = labels ? std::string() : std::move(pictureFile);
    r.sender = s.sender;
    r.member = s.member;
    // Direction 1 moves up (vertical) or to the left (horizontal).
    r.vShift = s.vShift == 0 ? 0.0 : (s.vShiftDir == 1 ? -1.0 : 1.0) * s.vShift;
    // A shift of 1.5 in direction 1 becomes -1.5; zero is split off so that it does not turn into
    // negative zero.
    r.hShift = s.hShift == 0 ? 0.0 : (s.hShiftDir == 1 ? -1.0 : 1.0) * s.hShift;
    r.fontName = s.fontName;
    r.sheet = sheet;
    r.startRow = s.startRow;
    r.startColumn = s.startColumn;
    r.frames = s.frames;
    return r;
}

std::string peopleCountText(std::int64_t count) {
    return foundation::SP_FormatRight(count, "#,###,##0") + " 人";
}

std::string takkuPositionText(int row, int column) {
    return "現在の開始位置 縦 " + codec::toWide(std::to_string(row)) + " 横 " + codec::toWide(std::to_string(column));
}

} // namespace tmv::dm
