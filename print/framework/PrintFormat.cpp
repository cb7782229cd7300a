/*
 * Translates one page format between its fixed-length file record and PrintFormatRec. Reading
 * first uses the file's size to make sure that the used bytes of the wanted record exist, then
 * loads the record and copies each field from its byte offset. Encoding puts the same fields back
 * at the same offsets, so the two offset lists have to change together.
 */
#include "print/framework/PrintFormat.h"

#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>

namespace tmv::print {
namespace {

// Copies the bits with memcpy, because reading an integer through a float pointer would be
// undefined behaviour. The bits 0x41200000, for example, give 10.0.
float floatAt(const records::FixedRecord& r, std::size_t offset) {
    const std::uint32_t bits = static_cast<std::uint32_t>(r.int32(offset));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

FormatRead readPrintFormat(const std::filesystem::path& file, int number, PrintFormatRec& out) {
    if (number < 1)
        return FormatRead::Short;
    // A regular file only: never through a link, never waiting on a FIFO.
    struct stat st {};
    const int fd = records::openRegular(file, O_RDONLY);
    if (fd < 0)
        return FormatRead::Missing;
    // The outcome is kept in a flag so that the descriptor is closed before either return.
    const bool sized = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!sized)
        return FormatRead::Missing;
    const auto size = static_cast<long long>(st.st_size);
    // Widened before the multiplication, so a large number cannot overflow int. Record 3 starts at
    // 2 * 256 = 512, and the file must then hold at least 604 bytes.
    const long long start = static_cast<long long>(number - 1) * kFormatRecordLength;
    // The used part of the record must be there whole; a cut record would
    // give margins and paper sizes of blanks.
    if (size < start + 92)
        return FormatRead::Short;
    records::FixedRecord r(kFormatRecordLength);
    if (!records::readRecord(file, static_cast<std::size_t>(number), r))
        return FormatRead::Short;
    out.intFmtCheck = r.int16(0);
    out.intPaperLen = r.int16(2);
    out.intPaperWid = r.int16(4);
    out.intTopMgn = r.int16(6);
    out.intLeftMgn = r.int16(8);
    out.intBtmMgn = r.int16(10);
    out.intRightMgn = r.int16(12);
    out.intDefGap = r.int16(14);
    out.strTitle1 = r.text(16, 32);
    out.strTitle2 = r.text(48, 32);
    out.intLinesPerPage = r.int16(80);
    out.intFmtRsv = r.int16(82);
    out.intPaperSize = r.int16(84);
    out.intOrient = r.int16(86);
    out.sngFontPt = floatAt(r, 88);
    // Tested after the copying, so a check value of 0 or 301 is reported with every field already
    // in place.
    if (out.intFmtCheck < 1 || out.intFmtCheck > 300)
        return FormatRead::BadCheck;
    return FormatRead::Ok;
}

std::string encodePrintFormat(const PrintFormatRec& f) {
    records::FixedRecord r(kFormatRecordLength);
    r.setInt16(0, f.intFmtCheck);
    r.setInt16(2, f.intPaperLen);
    r.setInt16(4, f.intPaperWid);
    r.setInt16(6, f.intTopMgn);
    r.setInt16(8, f.intLeftMgn);
    r.setInt16(10, f.intBtmMgn);
    r.setInt16(12, f.intRightMgn);
    r.setInt16(14, f.intDefGap);
    r.setText(16, 32, f.strTitle1);
    r.setText(48, 32, f.strTitle2);
    r.setInt16(80, f.intLinesPerPage);
    r.setInt16(82, f.intFmtRsv);
    r.setInt16(84, f.intPaperSize);
    r.setInt16(86, f.intOrient);
    // The reverse of floatAt: the bit pattern is stored unchanged, so no rounding takes place.
    std::uint32_t bits;
    std::memcpy(&bits, &f.sngFontPt, sizeof bits);
    r.setInt32(88, static_cast<std::int32_t>(bits));
    return r.bytes();
}

std::string badFormatMessage(const std::string& path) {
    return "印刷書式ファイルが正しくありません。\n" + path;
}

} // namespace tmv::print
