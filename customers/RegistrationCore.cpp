/*
 * Reads and writes the fixed-length records behind the registration screens and formats the
 * numbers typed there, without any window. Loading fills gaps with defaults, while saving first
 * reads the old record so that only its leading ten bytes change.
 */
#include "customers/RegistrationCore.h"

#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tmv::customers {
namespace {

// The value written with at least `digits` digits, a minus sign in front.
std::string zeroPadded(long value, int digits) {
    // The sign is written apart so that it does not use up a digit: -5 with three digits gives
    // "-005", where a plain "%0*ld" would give "-05". Longer values are not cut.
    char buffer[32];
    if (value < 0)
        std::snprintf(buffer, sizeof buffer, "-%0*ld", digits, -value);
    else
        std::snprintf(buffer, sizeof buffer, "%0*ld", digits, value);
    return buffer;
}

} // namespace

CustRegPrmRec loadCustRegPrm(const std::filesystem::path& file) {
    records::FixedRecord record(kPrmRecordLength);
    CustRegPrmRec values;
    if (records::readRecord(file, 1, record)) {
        values.memberNo = record.trimmedText(0, 7);
        values.listMode = record.trimmedText(7, 1);
        values.shopDigits = record.trimmedText(8, 2);
    }
    if (foundation::SP_ToLongSafe(values.shopDigits) == 0)
        values.shopDigits = "01";
    if (values.listMode.empty())
        values.listMode = "1";
    return values;
}

std::string saveCustRegPrm(const std::filesystem::path& file, const CustRegPrmRec& values) {
    records::FixedRecord record(kPrmRecordLength);
    // Without a readable record the buffer becomes all blanks, so the bytes after the three fields
    // are written as blanks too.
    if (!records::readRecord(file, 1, record))
        record.bytes().assign(kPrmRecordLength, ' ');
    try {
        record.setText(0, 7, values.memberNo);
        record.setText(7, 1, values.listMode);
        record.setText(8, 2, values.shopDigits);
        records::writeRecord(file, 1, record);
    } catch (const std::exception& e) {
        return std::string(kPrmFileName) + " に書き込めませんでした。\n" + e.what();
    }
    return {};
}

TerminalKind readTerminalKind(const std::filesystem::path& file) {
    TerminalKind terminal;
    records::FixedRecord record(kTerminalRecordLength);
    if (!records::readRecord(file, 1, record))
        return terminal;
    // For example, "21" gives kind 2 and flag 1, which makes shopDigitsLead() true.
    const std::string head = record.raw(0, 2);
    if (head[0] == '2')
        terminal.kind = 2;
    if (head[1] >= '0' && head[1] <= '9')
        terminal.flag = static_cast<std::int16_t>(head[1] - '0');
    return terminal;
}

std::string formatMemberNumber(std::string_view typed, const TerminalKind& terminal,
                               std::string_view shopDigits) {
    const long n = foundation::SP_ToLongSafe(typed);
    // With shop digits "01", typing "123" gives "0100123". Typing "000123" has six characters and
    // gives "0000123", so leading zeros let the clerk bypass the shop digits. 99999 itself is not
    // below the limit and gives "0099999".
    if (terminal.shopDigitsLead() && n < 99999 && charCount(foundation::SP_TrimBlanks(typed)) <= 5)
        return std::string(shopDigits) + zeroPadded(n, 5);
    return zeroPadded(n, 7);
}

std::string formatShopDigits(std::string_view typed) {
    return zeroPadded(foundation::SP_ToLongSafe(typed), 2);
}

void fillPrintHandOver(foundation::HandOverRec& record, std::string_view device,
                       const foundation::SysSettings& settings, std::string_view memberNo) {
    // The member number is passed twice, as both ends of the range, so exactly one customer is
    // printed.
    foundation::fillPrintRangeHandOver(record, kProgramCode, device, settings, memberNo, memberNo);
}

} // namespace tmv::customers
