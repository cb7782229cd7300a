/*
 * Pins the byte layout of fixed-length records and their place in a file. Fields are set and
 * compared with literal CP932 bytes, then read back through the matching getters, so an error
 * shared by setter and getter still shows. Integers are stored low byte first, text is padded with
 * blanks, and records in a file are numbered from 1, so record n of size s starts at byte (n - 1)
 * * s. The failure cases also check that a refused call leaves the record, or the caller's offset,
 * as it was.
 */
#include "platform/records/FixedRecord.h"

#include "platform/codec/Cp932.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tmv::records;
using tmv::test::readFile;
using tmv::test::TempHome;
using tmv::test::writeFile;

namespace {

TEST(FixedRecord, NewRecordIsBlank) {
    FixedRecord r(6);
    EXPECT_EQ(r.bytes(), "      ");
}

TEST(FixedRecord, FieldsAreLaidOutByteExact) {
    // Layout: two 16-bit integers at 0 and 2, text at 4 to 11 and 12 to 21, a 32-bit integer at 22
    // to 25, length-prefixed text from 26. Byte 31 is never set and stays blank.
    FixedRecord r(32);
    r.setInt16(0, -2);
    r.setInt16(2, 1);
    r.setText(4, 8, "TMVL010");
    r.setText(12, 10, "山田ｶﾅ");
    r.setInt32(22, 100000);
    // The offset is passed in and moved past the field: 2 bytes of length and 3 single-byte kana
    // take it from 26 to 31.
    std::size_t at = 26;
    r.setLengthPrefixedText(at, "ﾃｽﾄ");
    EXPECT_EQ(at, 31u);
    // 100000 is 0x000186A0, hence A0 86 01 00. Pieces holding a NUL are built with an explicit
    // length, or they would be cut there.
    const std::string expected = std::string("\xFE\xFF\x01\x00", 4) + "TMVL010 " +
                                 "\x8E\x52\x93\x63\xB6\xC5    " + std::string("\xA0\x86\x01\x00", 4) +
                                 std::string("\x03\x00", 2) + "\xC3\xBD\xC4" + " ";
    EXPECT_EQ(r.bytes(), expected);

    EXPECT_EQ(r.int16(0), -2);
    EXPECT_EQ(r.int16(2), 1);
    // `text` keeps the padding, `trimmedText` drops it.
    EXPECT_EQ(r.text(4, 8), "TMVL010 ");
    EXPECT_EQ(r.trimmedText(12, 10), "山田ｶﾅ");
    EXPECT_EQ(r.int32(22), 100000);
    at = 26;
    EXPECT_EQ(r.lengthPrefixedText(at), "ﾃｽﾄ");
    EXPECT_EQ(at, 31u);
}

TEST(FixedRecord, IntegersAtTheirLimits) {
    FixedRecord r(6);
    for (std::int16_t v : {std::int16_t(-32768), std::int16_t(32767), std::int16_t(-1), std::int16_t(0)}) {
        r.setInt16(0, v);
        EXPECT_EQ(r.int16(0), v);
    }
    for (std::int32_t v : {INT32_MIN, INT32_MAX, -1, 0x01020304}) {
        r.setInt32(2, v);
        EXPECT_EQ(r.int32(2), v);
    }
    // The round trips above would pass in either byte order; only the raw bytes settle it.
    r.setInt32(2, 0x01020304);
    EXPECT_EQ(r.raw(2, 4), "\x04\x03\x02\x01");
}

TEST(FixedRecord, TextIsCutWithoutSplittingADoubleByteCharacter) {
    struct Case {
        const char* text;
        std::size_t width;
        std::string bytes;
    };
    // Width 5 holds two double-byte characters; the third would need bytes 5 and 6, so byte 5
    // becomes a blank. Likewise "ｱ山" needs 3 bytes, and in width 2 only the kana stays.
    const Case cases[] = {
        {"山田太郎", 5, "\x8E\x52\x93\x63 "},
        {"山田太郎", 8, "\x8E\x52\x93\x63\x91\xBE\x98\x59"},
        {"ｱ山", 2, "\xB1 "},
        {"", 3, "   "},
        {"ABCDEFG", 3, "ABC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // One guard byte on each side of the field shows a write outside its width.
        FixedRecord r(c.width + 2);
        r.setRaw(0, "[");
        r.setRaw(c.width + 1, "]");
        r.setText(1, c.width, c.text);
        EXPECT_EQ(r.bytes(), "[" + c.bytes + "]");
    }
}

TEST(FixedRecord, RefusesTextCp932CannotHoldAndKeepsTheRecord) {
    FixedRecord r(10);
    r.setText(0, 10, "元の値");
    // The first three characters can be encoded, so writing before the whole text is converted
    // would spoil the old value.
    EXPECT_THROW(r.setText(0, 10, "絵文字😀"), tmv::codec::CodecError);
    std::size_t at = 0;
    EXPECT_THROW(r.setLengthPrefixedText(at, "©"), tmv::codec::CodecError);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(r.trimmedText(0, 10), "元の値");
}

TEST(FixedRecord, TrimmedTextRemovesBlanksFullWidthBlanksAndNuls) {
    struct Case {
        std::string field;
        const char* trimmed;
    };
    // Blanks go from both ends, while the one between the two characters stays. In the third case
    // the bytes 81 40 straddle two characters, so a trim matching bytes from the end would cut 梶
    // in half.
    const Case cases[] = {
        {std::string("\x81\x40 \x8E\x52 \x93\x63\x00\x81\x40 ", 11), "山 田"},
        {std::string("\x00\x00\x00\x00", 4), ""},
        {"\x8A\x81@ ", "梶@"},      // the trail byte 0x81 and '@' are no full-width blank
        {"\x83\x40\x81\x40", "ァ"}, // ァ ends in 0x40
        {"\tA ", "\tA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trimmed);
        FixedRecord r(c.field.size());
        r.setRaw(0, c.field);
        EXPECT_EQ(r.trimmedText(0, c.field.size()), c.trimmed);
    }
}

TEST(FixedRecord, FieldsOutsideTheRecordAreRefused) {
    FixedRecord r(8);
    // Each range ends one byte too far: 6 + 3, 7 + 2 and 5 + 4 all make 9 in a record of 8.
    EXPECT_THROW(r.setText(6, 3, "a"), RecordError);
    EXPECT_THROW(r.int16(7), RecordError);
    EXPECT_THROW(r.int32(5), RecordError);
    // Offset plus length wraps round to 1 here, so a check that merely adds the two would let it
    // through.
    EXPECT_THROW(r.raw(static_cast<std::size_t>(-1), 2), RecordError);
    EXPECT_THROW(r.setRaw(8, "x"), RecordError);
    // An empty range right at the end is still inside the record.
    EXPECT_NO_THROW(r.raw(8, 0));

    // A stored length that runs past the end.
    r.setRaw(0, std::string("\x07\x00", 2) + "abcdef");
    // The stored length 7 plus its 2-byte prefix needs 9 bytes. Below, 7 characters fail for the
    // same reason and 6 fill the record exactly.
    std::size_t at = 0;
    EXPECT_THROW(r.lengthPrefixedText(at), RecordError);
    EXPECT_EQ(at, 0u);
    at = 0;
    EXPECT_THROW(r.setLengthPrefixedText(at, "1234567"), RecordError);
    at = 0;
    r.setLengthPrefixedText(at, "123456");
    EXPECT_EQ(at, 8u);
}

TEST(FixedRecordFile, ReadingAMissingFileAnswersFalseAndCreatesNothing) {
    TempHome home;
    const auto file = home / "none" / "F0SysCmTMV.QXS";
    FixedRecord r(16);
    r.setText(0, 16, "unchanged");
    EXPECT_FALSE(readRecord(file, 1, r));
    EXPECT_FALSE(readRecord(home / "MISSING.DAT", 1, r));
    EXPECT_FALSE(std::filesystem::exists(home / "MISSING.DAT"));
    EXPECT_FALSE(std::filesystem::exists(home / "none"));
    EXPECT_EQ(r.trimmedText(0, 16), "unchanged");
}

TEST(FixedRecordFile, ReadsARecordByNumber) {
    TempHome home;
    const auto file = home / "REC.DAT";
    // With 4-byte records, number 2 is bytes 4 to 7, number 3 has only the two bytes "CC" and is
    // filled up with blanks, and number 4 would start at 12, past the 10 bytes.
    writeFile(file, "AAAABBBBCC");
    FixedRecord r(4);
    ASSERT_TRUE(readRecord(file, 2, r));
    EXPECT_EQ(r.bytes(), "BBBB");
    ASSERT_TRUE(readRecord(file, 3, r)); // the file ends inside the record
    EXPECT_EQ(r.bytes(), "CC  ");
    r.setRaw(0, "keep");
    EXPECT_FALSE(readRecord(file, 4, r)); // wholly past the end
    EXPECT_FALSE(readRecord(file, 0, r));
    EXPECT_EQ(r.bytes(), "keep");
}

TEST(FixedRecordFile, WritingKeepsEveryOtherByte) {
    TempHome home;
    const auto file = home / "REC.DAT";
    // 19 bytes: record 2 replaces bytes 4 to 7, and record 6 starts at 20, which leaves byte 19 as
    // the gap.
    writeFile(file, "0123456789abcdefXYZ");
    FixedRecord r(4);
    r.setText(0, 4, "亜ｲ");
    writeRecord(file, 2, r);
    EXPECT_EQ(readFile(file), "0123\x88\x9F\xB2 89abcdefXYZ");

    // A record that the file does not reach yet: the gap is left as zeros.
    writeRecord(file, 6, r);
    EXPECT_EQ(readFile(file), std::string("0123\x88\x9F\xB2 89abcdefXYZ\0", 20) + "\x88\x9F\xB2 ");

    FixedRecord back(4);
    ASSERT_TRUE(readRecord(file, 6, back));
    EXPECT_EQ(back.text(0, 4), "亜ｲ ");
}

TEST(FixedRecordFile, WritingCreatesAMissingFileButNotItsFolder) {
    TempHome home;
    FixedRecord r(3);
    r.setText(0, 3, "ABC");
    writeRecord(home / "NEW.DAT", 1, r);
    EXPECT_EQ(readFile(home / "NEW.DAT"), "ABC");
    EXPECT_THROW(writeRecord(home / "nofolder" / "NEW.DAT", 1, r), RecordError);
    // Number 0 throws when writing, whereas `readRecord` answers false for it.
    EXPECT_THROW(writeRecord(home / "NEW.DAT", 0, r), RecordError);
}

} // namespace
