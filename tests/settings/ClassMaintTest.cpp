// The classification program: the list of groups 1 to 4, the edit screen
// with its sample sets, and the save of one group into S3BUNRU.DAT that
// keeps every other group as stored.
#include "settings/ClassMaint.h"

#include "extraction/ClassGroups.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/ImText.h"
#include "tests/customers/LookupSupport.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/settings/ListEditFixture.h"
#include "tests/support/TextFits.h"

#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tmv::settings {
namespace {

using test::activate;
using test::key;
using test::typeInto;

// Puts quotes around each field and a comma after it, the last one included: {"04", ""} becomes
// "04","",. Quotes inside a field are not doubled, so callers must pass fields without any.
std::string quotedLine(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& f : fields)
        line += "\"" + f + "\",";
    return line;
}

// Each test starts with the same four groups on disk and the list screen active. The text is kept
// in `original`, so a test can write a changed version as another PC would, or prove that nothing
// was written.
class ClassMaintTest : public ListEditFixture<ClassMaintenance> {
protected:
    void SetUp() override {
        // Four groups as an older program wrote them: blanks around fields,
        // group 3 with its codes, group 4 empty.
        std::vector<std::string> g3 = {"03", " 地域 "};
        // All twenty codes are present, but only the first two items have a name.
        for (int i = 1; i <= 20; ++i) {
            char code[3];
            std::snprintf(code, sizeof code, "%02d", i);
            g3.push_back(code);
            g3.push_back(i == 1 ? "北区" : i == 2 ? "南区" : "");
        }
        // Groups 1 and 2 stop after their last item instead of running to twenty, so the tests
        // also cover short lines.
        original = quotedLine({"01", "職業", "01", "会社員", "02", "学生"}) + "\r\n" +
                   quotedLine({"02", "旧名", "01", "古い"}) + "\r\n" + quotedLine(g3) + "\r\n" +
                   quotedLine({"04", ""}) + "\r\n";
        startOn(std::filesystem::path(site.paths.DataDir) / "S3BUNRU.DAT", original);
    }
    // Splits the stored file at CR LF. With "a\r\nb\r\n" the start moves from 0 to 3 to 6, the
    // length of the text; any rest after the last line end leaves it short and fails the check. An
    // empty file gives no lines.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        const std::string text = codec::fromCp932(test::readFile(file));
        std::size_t start = 0;
        for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
            out.push_back(text.substr(start, at - start));
        EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
        return out;
    }
    // The row counts from 0, so open(1) edits group 2. The list must be active when this is
    // called, since F12 goes to the active window.
    void open(int row) {
        list().List1->setCurrentRow(row);
        key(Qt::Key_F12);
        ASSERT_TRUE(activate(edit()));
    }

    std::string original;
};

TEST_F(ClassMaintTest, SavingGroupTwoKeepsTheOthersAndAQuoteReadsBack) {
    // Group 3 is stored with blanks around its name but listed without them.
    EXPECT_EQ(test::listLines(list().List1), (std::vector<std::string>{"1:職業", "2:旧名", "3:地域", "4:"}));
    EXPECT_TRUE(test::textFitProblems(&list()).isEmpty())
        << test::textFitProblems(&list()).join("\n").toStdString();

    open(1);
    EXPECT_EQ(edit().txtNAM->Text(), QStringLiteral("旧名"));
    EXPECT_TRUE(test::textFitProblems(&edit()).isEmpty())
        << test::textFitProblems(&edit()).join("\n").toStdString();
    // Another PC renames group 1 meanwhile: its name is kept.
    {
        std::string changed = original;
        // Replaces the first occurrence, which is the name of group 1. The length is taken from
        // the string because it counts bytes, not characters.
        changed.replace(changed.find("職業"), std::string("職業").size(), "職種");
        test::writeFile(file, codec::toCp932(changed));
    }
    typeInto(edit().txtNAM, QStringLiteral("趣味\"A\""));
    edit().txtBun[0]->SetText(QStringLiteral("釣り"));
    // The outer blanks are to be dropped on saving; the comma inside must survive, protected by
    // the quotes around the field.
    edit().txtBun[2]->SetText(QStringLiteral(" 囲碁, 将棋 "));
    key(Qt::Key_F12);
    ASSERT_TRUE(list().isVisible()) << ::testing::PrintToString(messages.texts());

    const std::vector<std::string> stored = lines();
    // The file held four groups, but a save writes all eight.
    ASSERT_EQ(stored.size(), 8u);
    // The new name from the other PC is kept, so the save works on the file as it is now, not as
    // it was at the start. Missing items of a group that was not edited are filled with empty
    // codes.
    EXPECT_TRUE(stored[0].starts_with("\"01\",\"職種\",\"01\",\"会社員\",\"02\",\"学生\",\"\",\"\","))
        << stored[0];
    // The edited group gets its codes from 01 to 20, also for items without a name. A quote in the
    // name is written as two.
    EXPECT_TRUE(
        stored[1].starts_with("\"02\",\"趣味\"\"A\"\"\",\"01\",\"釣り\",\"02\",\"\",\"03\",\"囲碁, 将棋\","))
        << stored[1];
    EXPECT_TRUE(stored[1].ends_with("\"20\",\"\",")) << stored[1];
    EXPECT_TRUE(stored[2].starts_with("\"03\",\"地域\",\"01\",\"北区\",\"02\",\"南区\",\"03\",\"\","))
        << stored[2];
    // A group never filled in is its number followed by 41 empty fields: the name and twenty pairs
    // of code and item.
    std::string empty8 = "\"08\",";
    for (int i = 0; i < 41; ++i)
        empty8 += "\"\",";
    EXPECT_EQ(stored[7], empty8);

    // Reads the file with the shared reader, which must turn the doubled quotes back into single
    // ones.
    std::array<extraction::ClassGroupRec, 8> read{};
    ASSERT_TRUE(extraction::readClassGroups(file, read));
    EXPECT_EQ(read[1].name, "趣味\"A\"");
    EXPECT_EQ(read[1].names[2], "囲碁, 将棋");
    EXPECT_EQ(read[1].codes[19], "20");
    EXPECT_EQ(test::listLines(list().List1)[1], "2:趣味\"A\"");
}

// The group this screen opened, renamed by another PC meanwhile, is not
// written over unseen: the save says so and keeps the input; a second save
// writes it knowingly.
TEST_F(ClassMaintTest, AGroupChangedMeanwhileIsNotOverwrittenUnseen) {
    open(1);
    {
        std::string changed = original;
        // Changes the very group that is open on the edit screen, unlike the test above, where
        // another group was changed.
        changed.replace(changed.find("旧名"), std::string("旧名").size(), "他名");
        test::writeFile(file, codec::toCp932(changed));
    }
    typeInto(edit().txtNAM, QStringLiteral("趣味"));
    key(Qt::Key_F12);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.last().starts_with(extraction::kMsgClassChangedMeanwhile)) << messages.last();
    ASSERT_TRUE(edit().isVisible());
    EXPECT_EQ(edit().txtNAM->Text(), QStringLiteral("趣味"));
    // The refused save has left the other PC's name in the file.
    EXPECT_TRUE(lines()[1].starts_with("\"02\",\"他名\",")) << lines()[1];
    ASSERT_TRUE(activate(edit()));
    // The same input is accepted now, because the user has been told about the change.
    key(Qt::Key_F12);
    ASSERT_TRUE(list().isVisible()) << messages.last();
    EXPECT_TRUE(lines()[1].starts_with("\"02\",\"趣味\",")) << lines()[1];
}

TEST_F(ClassMaintTest, ItemsWithoutAGroupNameAreRefusedAndEscWritesNothing) {
    // Group 4 is the one without a name, so an item alone makes the input incomplete.
    open(3);
    edit().txtBun[4]->SetText(QStringLiteral("項目"));
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), kMsgClassNoName);
    EXPECT_TRUE(edit().isVisible());
    // The cursor is put where the missing name belongs.
    EXPECT_EQ(QApplication::focusWidget(), edit().txtNAM);

    messages.answers = {ui::Answer::Ok};
    edit().cmdMiho1->click();
    EXPECT_EQ(messages.last(), kMsgSampleJob);
    EXPECT_EQ(edit().txtNAM->Text(), QStringLiteral("職業"));
    EXPECT_EQ(edit().txtBun[10]->Text(), QStringLiteral("その他"));
    // The sample replaces what was typed: the fifth item held 項目 before.
    EXPECT_EQ(edit().txtBun[4]->Text(), QStringLiteral("自営業"));
    key(Qt::Key_Escape);
    EXPECT_TRUE(list().isVisible());
    // The blanks of the older file are still there, so Esc did not even rewrite it in the new
    // form.
    EXPECT_EQ(codec::fromCp932(test::readFile(file)), original);

    // A named group without items saves; clearing it all empties the group.
    open(3);
    typeInto(edit().txtNAM, QStringLiteral("来店動機"));
    key(Qt::Key_F12);
    ASSERT_TRUE(list().isVisible());
    EXPECT_TRUE(lines()[3].starts_with("\"04\",\"来店動機\",\"01\",\"\",\"02\",\"\","));
    open(0);
    messages.answers = {ui::Answer::Ok};
    edit().cmdAllClr->click();
    EXPECT_EQ(messages.last(), kMsgClearAll);
    key(Qt::Key_F12);
    // Clearing empties the names, while the group number and the item codes stay.
    EXPECT_TRUE(lines()[0].starts_with("\"01\",\"\",\"01\",\"\","));

    list().List1->clearSelection();
    // Without a current row F12 has no group to open and must say so.
    list().List1->setCurrentRow(-1);
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), kMsgClassNoLine);
    key(Qt::Key_Escape);
    EXPECT_EQ(leaves, 1);
}

TEST_F(ClassMaintTest, TheSampleLineOfGroupOneAndAFailedWrite) {
    open(0);
    messages.answers = {ui::Answer::Ok};
    edit().cmdMiho1->click();
    key(Qt::Key_F12);
    const std::string line = lines()[0];
    EXPECT_TRUE(line.starts_with("\"01\",\"職業\",\"01\",\"会社員\",\"02\",\"管理職\",")) << line;
    // The sample has eleven items; codes 12 to 20 follow with empty names.
    EXPECT_TRUE(line.ends_with(",\"11\",\"その他\",\"12\",\"\",\"13\",\"\",\"14\",\"\",\"15\",\"\","
                               "\"16\",\"\",\"17\",\"\",\"18\",\"\",\"19\",\"\",\"20\",\"\","))
        << line;

    // The DATA folder gone: the save says so and the edit screen stays.
    std::filesystem::rename(site.paths.DataDir,
                            std::string(site.paths.DataDir.substr(0, site.paths.DataDir.size() - 1)) + ".x");
    // The edit screen still opens with the folder gone; only the save meets the failure.
    open(1);
    typeInto(edit().txtNAM, QStringLiteral("新"));
    key(Qt::Key_F12);
    EXPECT_NE(messages.last().find("S3BUNRU.DAT を更新できませんでした"), std::string::npos)
        << messages.last();
    EXPECT_TRUE(edit().isVisible());
}

} // namespace
} // namespace tmv::settings
