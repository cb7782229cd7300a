/*
 * Checks the condition record: its starting values, its file format, the completion of incomplete
 * records and the comparison of two records. Nearly every test starts from a cleared record and
 * changes a few slots, so an expected result is the cleared record plus those changes. Writing
 * puts the tag into slot 0 and encodes the slots as CP932 texts with their lengths. Reading
 * accepts a file only with that tag and otherwise answers false with a cleared record; the
 * untagged pair of functions leaves the tag as it is.
 */
#include "extraction/ExtractCondRec.h"

#include "extraction/ExtractError.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::extraction {
namespace {

using tmv::test::readFile;
using tmv::test::writeFile;

ExtractCondRec cleared(Purpose purpose = Purpose::None) {
    ExtractCondRec cond;
    clearExtractCond(cond, purpose);
    return cond;
}

// Record bytes: each slot a 16-bit little-endian length and its bytes.
std::string recordBytes(const std::vector<std::string>& slots) {
    // The texts go in as they are, without conversion to CP932. A length of 6 gives the bytes 06
    // 00, and 300 would give 2C 01.
    std::string bytes;
    for (const auto& s : slots) {
        bytes += static_cast<char>(s.size() & 0xFF);
        bytes += static_cast<char>(s.size() >> 8);
        bytes += s;
    }
    return bytes;
}

TEST(ExtractCondRecTest, ResetGivesTheStartingValues) {
    ExtractCondRec cond;
    // Slot 0 must survive the reset, while the address text in slot 14 must not.
    cond[0] = "TAG";
    cond[14] = "中央";
    resetExtractCond(cond);
    EXPECT_EQ(cond[0], "TAG");
    for (int mode : {1,  4,  6,  10, 13, 15, 17, 20, 33, 36, 38, 41, 44,  47,
                     51, 54, 57, 59, 62, 64, 66, 69, 71, 75, 77, 98, 119, 140})
        EXPECT_EQ(cond[mode], "1") << mode;
    EXPECT_EQ(cond[slot::kSex], "1");
    EXPECT_EQ(cond[slot::kDmConsent], "1");
    EXPECT_EQ(cond[slot::kMailConsent], "1");
    for (int flag : {21, 32, 72, 74, 78, 97, 141, 160})
        EXPECT_EQ(cond[flag], "0") << flag;
    for (int value : {2, 3, 9, 14, 37, 50, 55, 76})
        EXPECT_EQ(cond[value], "") << value;
}

TEST(ExtractCondRecTest, ClearSetsThePurposePresets) {
    // DM presets slots 62 and 63, EL presets 69 and 70; each leaves the other's mode at "1", and
    // P1 presets nothing.
    const auto dm = cleared(Purpose::DM), el = cleared(Purpose::EL), p1 = cleared(Purpose::P1);
    EXPECT_EQ(dm[62], "3");
    EXPECT_EQ(dm[63], "1");
    EXPECT_EQ(dm[69], "1");
    EXPECT_EQ(el[69], "3");
    EXPECT_EQ(el[70], "1");
    EXPECT_EQ(el[62], "1");
    EXPECT_EQ(p1, cleared(Purpose::None));
}

TEST(ExtractCondRecTest, WrittenRecordReadsBackWithTheTag) {
    tmv::test::TempHome home;
    const auto file = home / "DM00001.SYS";
    ExtractCondRec cond = cleared();
    // The write replaces this tag in the caller's record too, not just in the file.
    cond[0] = "old";
    cond[13] = "3";
    cond[14] = "中央";
    cond[76] = "ｶﾅ memo \"quoted\"";
    writeExtractCond(file, cond);
    EXPECT_EQ(cond[0], "V10YUK");

    // The explicit length of 8 (2 length bytes and 6 for the tag) is needed because the literal
    // contains a zero byte.
    const std::string bytes = readFile(file);
    // Slot 0: length 6 then the tag; a three-character full-width text takes 6 bytes.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x06\x00V10YUK", 8));
    ExtractCondRec read;
    // A record that passes the tag test comes back as stored: asking for DM does not lay its
    // presets over it.
    EXPECT_TRUE(readExtractCond(file, read, Purpose::DM));
    EXPECT_EQ(read, cond);

    // Three characters are 9 bytes in UTF-8 but 6 in CP932, and the stored length counts the CP932
    // bytes.
    cond[14] = "中央区";
    writeExtractCond(file, cond);
    ExtractCondRec again;
    readExtractCond(file, again, Purpose::None);
    EXPECT_EQ(again[14], "中央区");
    EXPECT_NE(readFile(file).find(std::string("\x06\x00", 2) + "\x92\x86\x89\x9b\x8b\xe6"),
              std::string::npos);
}

TEST(ExtractCondRecTest, RecordsThatFailTheTagTestReadAsCleared) {
    tmv::test::TempHome home;
    ExtractCondRec stored = cleared();
    // A value different from the cleared one, so that any part of the refused record that got
    // through would show.
    stored[4] = "3";
    std::vector<std::string> slots(stored.slots.begin(), stored.slots.end());
    slots[0] = "v10yuk";
    const std::string lowerTag = recordBytes(slots);
    slots[0] = "";
    const std::string emptyTag = recordBytes(slots);
    slots[0] = "V10YUK";
    // The tag is correct here and only the length is wrong. The slots run to at least 160, so
    // their length bytes alone take 322 bytes and a cut at 200 falls inside the record.
    const std::string truncated = recordBytes(slots).substr(0, 200);

    struct Case {
        const char* name;
        std::optional<std::string> content; // nullopt: no file
    };
    for (const Case& c :
         {Case{"lower-case tag", lowerTag}, Case{"empty tag", emptyTag}, Case{"cut short", truncated},
          Case{"empty file", std::string()}, Case{"missing file", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        const auto file = home / "EM00001.SYS";
        // The previous case left its file, and the missing-file case needs it gone.
        std::filesystem::remove(file);
        if (c.content)
            writeFile(file, *c.content);
        for (Purpose purpose : {Purpose::None, Purpose::DM, Purpose::EL, Purpose::P1}) {
            ExtractCondRec read;
            EXPECT_FALSE(readExtractCond(file, read, purpose));
            ExtractCondRec expected = cleared(purpose);
            // The tag is left out of the comparison; what matters is that all other slots are
            // cleared, with the presets of the purpose.
            expected[0] = read[0];
            EXPECT_EQ(read, expected);
        }
        // Reading neither creates a missing file nor removes a refused one.
        EXPECT_EQ(std::filesystem::exists(file), c.content.has_value());
    }
}

TEST(ExtractCondRecTest, UntaggedWritesKeepTheirTagForTemplates) {
    tmv::test::TempHome home;
    const auto file = home / "見本.T01";
    ExtractCondRec cond = cleared();
    cond[0] = "";
    cond[6] = "2";
    writeExtractCondUntagged(file, cond);
    ExtractCondRec asTemplate;
    EXPECT_TRUE(readExtractCondUntagged(file, asTemplate));
    EXPECT_EQ(asTemplate, cond);
    // The same file is no condition record for the tagged reader, so slot 6 comes back as the
    // cleared "1" instead of the stored "2".
    ExtractCondRec asConditions;
    EXPECT_FALSE(readExtractCond(file, asConditions, Purpose::None));
    EXPECT_EQ(asConditions[6], "1");
}

TEST(ExtractCondRecTest, RewriteKeepsTheBytesBeyondTheSlots) {
    tmv::test::TempHome home;
    const auto file = home / "TMVC100.KQX";
    writeFile(file, std::string(8192, 'z'));
    ExtractCondRec cond = cleared();
    writeExtractCond(file, cond);
    const std::string bytes = readFile(file);
    ASSERT_EQ(bytes.size(), 8192u);
    // Measured after the write, when cond already carries the tag; the length therefore equals
    // what was written.
    const std::size_t used = encodeExtractCond(cond).size();
    EXPECT_EQ(bytes.substr(used), std::string(8192 - used, 'z'));
}

TEST(ExtractCondRecTest, RecordsThatCannotBeStoredLeaveTheFileAlone) {
    tmv::test::TempHome home;
    const auto file = home / "DM00002.SYS";
    ExtractCondRec cond = cleared();
    writeExtractCond(file, cond);
    const std::string before = readFile(file);

    ExtractCondRec tooLong = cond;
    // The two texts alone come to 8000 bytes, before the other slots and the length bytes are
    // added.
    tooLong[14] = std::string(4000, 'a');
    tooLong[76] = std::string(4000, 'b');
    EXPECT_THROW(writeExtractCond(file, tooLong), ExtractError);
    ExtractCondRec notCp932 = cond;
    // This character has no CP932 code. Both refusals must come before the file is changed.
    notCp932[14] = "😀";
    EXPECT_THROW(writeExtractCond(file, notCp932), ExtractError);
    EXPECT_EQ(readFile(file), before);
}

TEST(ExtractCondRecTest, NormaliseCompletesNewerConditionsAndResetsDamage) {
    ExtractCondRec full = cleared();
    full[1] = "3";
    full[2] = "0000100";

    ExtractCondRec noMemo = full;
    // An empty mode in slot 75 restores that mode to "1" and also drops the text in slot 76 that
    // belongs to it.
    noMemo[75] = "";
    noMemo[76] = "x";
    normaliseExtractCond(noMemo);
    ExtractCondRec expected = full;
    EXPECT_EQ(noMemo, expected);

    ExtractCondRec noKindNoClass = full;
    // A blank mode counts as an empty one. The flags 72 and 125 go back to "0" along with their
    // modes, while slots 1 and 2 stay.
    noKindNoClass[71] = " ";
    noKindNoClass[72] = "1";
    noKindNoClass[119] = "";
    noKindNoClass[125] = "1";
    normaliseExtractCond(noKindNoClass);
    EXPECT_EQ(noKindNoClass, expected);

    ExtractCondRec damaged = full;
    damaged[0] = "V10YUK";
    // A blank slot 1 is treated as damage, not as an incomplete condition: everything except the
    // tag is reset, even the good member number in slot 2.
    damaged[1] = "\xE3\x80\x80"; // a full-width blank only
    normaliseExtractCond(damaged);
    ExtractCondRec reset = cleared();
    reset[0] = "V10YUK";
    EXPECT_EQ(damaged, reset);
}

TEST(ExtractCondRecTest, ComparisonIgnoresTagAndMonthCountsAndReadsFlagsAsNumbers) {
    const ExtractCondRec base = cleared();
    struct Case {
        const char* name;
        int slot;
        const char* value;
        bool same;
    };
    // An empty month flag equals "0" because flags are read as numbers, whereas the point value in
    // slot 39 is compared as text, where "0" differs from the cleared value.
    for (const Case& c :
         {Case{"tag", 0, "other", true}, Case{"months count of first visit", 9, "6", true},
          Case{"months count of last visit", 50, "3", true}, Case{"empty month flag", 25, "", true},
          Case{"set month flag", 25, "1", false}, Case{"class group 3 flag 7", 126, "1", false},
          Case{"mode", 13, "2", false}, Case{"point value", 39, "0", false}}) {
        SCOPED_TRACE(c.name);
        ExtractCondRec other = base;
        other[c.slot] = c.value;
        EXPECT_EQ(sameExtractCond(base, other), c.same);
    }
    ExtractCondRec a = base, b = base, c = base;
    // Texts are compared exactly: a trailing blank or a capital letter makes the records
    // different.
    a[14] = "ginza";
    b[14] = "ginza ";
    c[14] = "Ginza";
    EXPECT_FALSE(sameExtractCond(a, b));
    EXPECT_FALSE(sameExtractCond(a, c));
}

} // namespace
} // namespace tmv::extraction
