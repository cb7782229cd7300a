/*
 * Turns the fields of a menu's record into numbers and back. Standard exceptions from the record
 * access end here: a failed read gives the default state and a failed write gives false, so a menu
 * can start without its stored state.
 */
#include "menus/MenuState.h"

#include "platform/records/FixedRecord.h"

#include <cstdio>

namespace tmv::menus {

int storedNumber(const std::string& text) {
    std::size_t b = text.find_first_not_of(' ');
    std::size_t e = text.find_last_not_of(' ');
    if (b == std::string::npos)
        return 0;
    int value = 0;
    for (std::size_t i = b; i <= e; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
        // Tested after each digit, so value never exceeds 327679 and cannot overflow; "32767" is
        // kept, "32768" gives 0.
        if (value > 32767)
            return 0;
    }
    return value;
}

MenuStateFile MenuStateFile::forMenu(const std::filesystem::path& localDir, const std::string& menuCode) {
    return MenuStateFile(localDir / (menuCode + ".PRM"));
}

MenuStateRec MenuStateFile::read() const {
    records::FixedRecord rec(kRecordLength);
    MenuStateRec out;
    try {
        if (!records::readRecord(file_, 1, rec))
            return out;
        out.item = storedNumber(rec.raw(0, 3));
        out.picture = storedNumber(rec.raw(3, 1));
        const std::string flag = rec.raw(4, 1);
        // A blank and a zero byte both mean that no flag is set.
        out.flag = (flag == " " || flag == std::string(1, '\0')) ? "" : flag;
    } catch (const std::exception&) {
        return MenuStateRec{};
    }
    return out;
}

bool MenuStateFile::write(int item, int picture, const char* flag) const {
    try {
        records::FixedRecord rec(kRecordLength);
        // Read first so that fields not given here, and uncovered bytes, survive the write.
        records::readRecord(file_, 1, rec);
        char buf[8];
        if (item >= 0) {
            // The remainder keeps the text at three digits: 12 becomes "012", 1005 becomes "005".
            std::snprintf(buf, sizeof buf, "%03d", item % 1000);
            rec.setRaw(0, buf);
        }
        if (picture >= 0) {
            std::snprintf(buf, sizeof buf, "%01d", picture % 10);
            rec.setRaw(3, buf);
        }
        if (flag)
            rec.setRaw(4, *flag ? std::string(1, *flag) : std::string(" "));
        records::writeRecord(file_, 1, rec);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace tmv::menus
