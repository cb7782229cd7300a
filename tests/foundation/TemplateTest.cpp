/*
 * Checks the template store on disk and the dialog that works on it. The fixture gives a test its
 * own local folder, which the test fills with files of chosen ages before it reads the folder
 * through TemplateCatalog or opens SP_TemplateDialog. For the dialog, a WindowScript plays the
 * user and a MessageRecorder supplies the answers and keeps the texts; both have to be set up
 * before the call. The outcome comes back in two strings: result is "WR" after a save, "RE" after
 * a load and "NG" when the dialog is left, and path changes only in the first two cases.
 */
#include "foundation/Template.h"
#include "foundation/TemplateForm.h"

#include "tests/foundation/FileTestSupport.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A template file with a given age in minutes (older = smaller time stamp).
void makeTemplate(const fs::path& file, int minutesAgo) {
    // The write has to come before the time stamp is set, because writing a file sets its
    // modification time to now and would undo the age.
    test::writeFile(file, std::string(16, 'R'));
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
}

// Keeps the order of the entries, so a comparison with the result checks the sorting as well as
// the contents.
Lines names(const std::vector<TemplateEntry>& entries) {
    Lines out;
    for (const auto& e : entries)
        out.push_back(e.name);
    return out;
}

Lines rows(QWidget* window) {
    // findChild gives null when the window holds no list called "List1", and the loop below would
    // then dereference it, so this works on the template dialog alone.
    auto* list = window->findChild<QListWidget*>("List1");
    Lines out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

// Reduces each row to its name, so that expectations do not depend on the row number or on the
// time stamp, which changes with the clock.
Lines rowNames(QWidget* window) {
    Lines out;
    for (const auto& r : rows(window))
        out.push_back(templateNameOfRow(r));
    return out;
}

// Gives a test an empty TMV/LOCAL below a temporary home, so that the contents of the folder are
// exactly what the test put there.
class TemplateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The closing slash belongs to the value: the tests build file names as local + "ab.T01",
        // and the dialog's returned path is expected in the same form.
        local = (home / "TMV/LOCAL").string() + "/";
        fs::create_directories(local);
    }
    test::TempHome home;
    std::string local;
};

// ---- The list ---------------------------------------------------------------

TEST_F(TemplateFolder, ListsTheTemplatesOfOneKindWithTheirRows) {
    // Of the four entries just "ab" may be listed: postcard.PR1 is of another kind, lower.t01
    // fails because the kind is compared with its case, and folder.T01 is a directory.
    makeTemplate(local + "ab.T01", 0);
    makeTemplate(local + "postcard.PR1", 0);
    makeTemplate(local + "lower.t01", 0);
    fs::create_directories(local + "folder.T01");
    TemplateCatalog catalog;
    catalog.readFolder(local, "T01");
    ASSERT_EQ(names(catalog.full()), (Lines{"ab"}));
    const TemplateEntry& entry = catalog.full()[0];
    // The stamp depends on the clock, so its length is checked and its text is then taken over
    // into the expected row. A failure stops the test here.
    ASSERT_EQ(entry.stamp.size(), 19u);
    const std::string row = templateRowText(1, entry);
    // A row is the number padded to four digits, the stamp, and the name after two blanks.
    EXPECT_EQ(row, "0001 | " + entry.stamp + " |  ab");
    EXPECT_EQ(templateNameOfRow(row), "ab");
    // The name holds a blank and full-width letters, so the way back from row to name must not cut
    // at the first blank inside the name.
    EXPECT_EQ(templateNameOfRow(templateRowText(12, {"春のＤＭ 2", entry.stamp})), "春のＤＭ 2");
}

TEST_F(TemplateFolder, SortsNewestFirstOrByNameDescending) {
    // The ages are chosen so that the order by time (B, C, A) differs from the order by name in
    // both directions. A sort by the wrong column therefore shows up.
    makeTemplate(local + "A.T01", 30);
    makeTemplate(local + "C.T01", 20);
    makeTemplate(local + "B.T01", 10);
    TemplateCatalog catalog;
    catalog.readFolder(local, "T01");
    catalog.sortShown("DATET");
    EXPECT_EQ(names(catalog.shown()), (Lines{"B", "C", "A"}));
    catalog.sortShown("FNAME");
    EXPECT_EQ(names(catalog.shown()), (Lines{"C", "B", "A"}));
    // The rows stand in name order at this point, so "FDATE" has to rebuild the time order itself.
    // It is expected to give the same order as "DATET".
    catalog.sortShown("FDATE");
    EXPECT_EQ(names(catalog.shown()), (Lines{"B", "C", "A"}));
}

// An empty first word lets the name pass, even in Or mode with a second word "x" that the name
// lacks. Or needs one of the words and And needs both, while No looks at the first word alone, so
// "春" passes although "秋" is missing. The comparison is exact: neither "dm" nor the full-width
// "ＤＭ" finds "DM".
TEST(TemplateWords, FilterTable) {
    using M = TemplateFilterMode;
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        M mode;
        bool match;
    };
    for (const Case& c : {Case{"春DM", "", "", M::No, true}, Case{"春DM", "", "x", M::Or, true},
                          Case{"春DM", "夏", "DM", M::Or, true}, Case{"春DM", "夏", "秋", M::Or, false},
                          Case{"春DM", "春", "DM", M::And, true}, Case{"春DM", "春", "秋", M::And, false},
                          Case{"春DM", "ＤＭ", "", M::No, false}, Case{"春DM", "dm", "", M::No, false},
                          Case{"春DM", "春", "秋", M::No, true}}) {
        EXPECT_EQ(SP_TmplWordMatch(c.name, c.first, c.second, c.mode), c.match)
            << c.name << " / " << c.first << " / " << c.second;
    }
}

// Refused are both kinds of slash, two dots in a row even in mid-name ("x..y"), a leading dot, and
// control characters including DEL. Single dots inside a name, blanks and brackets stay allowed,
// as the second list shows.
TEST(TemplateNames, TypedNamesStayInsideTheLocalFolder) {
    for (const char* bad :
         {"../x", "..", "a/b", "a\\b", "/etc/passwd", "x..y", ".hidden", "tab\there", "nl\nx", "del\x7f"}) {
        EXPECT_TRUE(templateNameProblem(bad, "T01").has_value()) << bad;
    }
    // With the four characters of ".T01" the file name would have 256 bytes, one more than the 255
    // that common Linux file systems accept.
    EXPECT_TRUE(templateNameProblem(std::string(252, 'a'), "T01").has_value());
    for (const char* good : {"春のＤＭ", "a.b", "Spring DM", "x", "テンプレート(1)"})
        EXPECT_FALSE(templateNameProblem(good, "T01").has_value()) << good;
}

// remove() returns an error text, and an empty text means the entry has left the list. An entry
// may go only when its file is really gone, so a failure has to leave the list as it was.
TEST_F(TemplateFolder, AFailedDeleteKeepsTheEntry) {
    makeTemplate(local + "keep.T01", 0);
    makeTemplate(local + "gone.T01", 1);
    TemplateCatalog catalog;
    catalog.readFolder(local, "T01");
    // The template became a folder meanwhile: it cannot be deleted as a file.
    fs::remove(local + "keep.T01");
    // The catalog was read before this swap and still holds "keep" as a file, so the problem comes
    // to light during the delete itself.
    fs::create_directories(local + "keep.T01");
    EXPECT_FALSE(catalog.remove("keep").empty());
    EXPECT_EQ(names(catalog.full()), (Lines{"gone", "keep"}));
    // A template someone else deleted already simply leaves the list.
    fs::remove(local + "gone.T01");
    // The file is missing already, which is the state the delete was meant to reach, so this
    // counts as success.
    EXPECT_TRUE(catalog.remove("gone").empty());
    EXPECT_EQ(names(catalog.full()), (Lines{"keep"}));
}

// ---- The dialog ---------------------------------------------------------------

void typeName(QWidget* w, const char* name) {
    // setText replaces what the box held. That matters because the dialog keeps the name from one
    // opening to the next.
    test::child<QLineEdit>(w, "txtSyosiki")->setText(QString(name));
}

TEST_F(TemplateFolder, SaveHandsBackTheNewPath) {
    makeTemplate(local + "old.T01", 5);
    test::MessageRecorder messages;
    // One answer for the one question that the save asks.
    messages.answers = {ui::Answer::Ok};
    test::WindowScript script({{"FRM_TEMPLATE", [](QWidget* w) {
                                    EXPECT_EQ(rowNames(w), (Lines{"old"}));
                                    // The blanks around the name must not reach the file name; the
                                    // path expected below has none.
                                    typeName(w, "  春のＤＭ ");
                                    test::pressKey(test::child<QLineEdit>(w, "txtSyosiki"), Qt::Key_F8);
                                }}});
    // path starts with a recognisable value, so the check below proves that the save really
    // replaced it.
    std::string path = "unchanged", result;
    SP_TemplateDialog(local, "T01", path, result);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result, "WR");
    // The path is put together from the folder, the trimmed name and the kind: local + "春のＤＭ" +
    // "." + "T01".
    EXPECT_EQ(path, local + "春のＤＭ.T01");
    EXPECT_EQ(messages.texts(), (Lines{"テンプレートに保存します。いいですか？"}));
    EXPECT_EQ(messages.messages[0].icon, ui::Icon::Question);
}

TEST_F(TemplateFolder, NamesThatWouldLeaveTheFolderAreRefused) {
    test::MessageRecorder messages;
    test::WindowScript script({{"FRM_TEMPLATE", [&](QWidget* w) {
                                    // A refused name leaves the dialog open, so one script step
                                    // can try all of them in turn. The window must still be
                                    // visible after each click.
                                    for (const char* bad : {"../../evil", "sub/x", "a\\b"}) {
                                        typeName(w, bad);
                                        test::child<QPushButton>(w, "cmdF8")->click();
                                        EXPECT_TRUE(w->isVisible()) << bad;
                                    }
                                    // A name of blanks counts as no name and gets its own message,
                                    // not the one about forbidden characters.
                                    typeName(w, "   ");
                                    test::child<QPushButton>(w, "cmdF8")->click();
                                    EXPECT_TRUE(w->isVisible());
                                    test::pressKey(w, Qt::Key_Escape);
                                }}});
    std::string path = "unchanged", result = "x";
    SP_TemplateDialog(local, "T01", path, result);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result, "NG");
    EXPECT_EQ(path, "unchanged");
    // Three bad names and one blank name make four messages. The assertion also protects the
    // indexed reads below.
    ASSERT_EQ(messages.messages.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(messages.messages[i].text.find("使えない文字"), std::string::npos);
        EXPECT_EQ(messages.messages[i].icon, ui::Icon::Critical);
    }
    EXPECT_EQ(messages.messages[3].text, "設定して下さい");
    EXPECT_TRUE(fs::is_empty(local));
}

TEST_F(TemplateFolder, LoadTakesAListedNameOnly) {
    makeTemplate(local + "Spring.T01", 3);
    makeTemplate(local + "Autumn.T01", 1);
    test::MessageRecorder messages;
    // The answers are used in the order of the messages: Ok for the note that "spring" is not
    // listed, Cancel for the first load question, Ok for the question after the double click.
    messages.answers = {ui::Answer::Ok, ui::Answer::Cancel, ui::Answer::Ok};
    test::WindowScript script({{"FRM_TEMPLATE", [](QWidget* w) {
                                    EXPECT_EQ(rowNames(w), (Lines{"Autumn", "Spring"}));
                                    typeName(w, "spring"); // case counts
                                    test::child<QPushButton>(w, "cmdF6")->click();
                                    // Cancel at the question leaves the dialog open.
                                    typeName(w, " Spring ");
                                    // The typed name has blanks around it and still finds
                                    // "Spring", so the box is trimmed before the lookup, which
                                    // otherwise compares exactly.
                                    test::child<QPushButton>(w, "cmdF6")->click();
                                    EXPECT_TRUE(w->isVisible());
                                    // A double click on a row loads that row.
                                    auto* list = test::child<QListWidget>(w, "List1");
                                    // Row 1 is "Spring", because the rows run newest first and
                                    // "Autumn" is the younger file.
                                    Q_EMIT list->itemDoubleClicked(list->item(1));
                                }}});
    std::string path, result;
    SP_TemplateDialog(local, "T01", path, result);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result, "RE");
    EXPECT_EQ(path, local + "Spring.T01");
    EXPECT_EQ(messages.texts(),
              (Lines{"テンプレートにありません", "テンプレートから読み込みます。よろしいですか？",
                     "テンプレートから読み込みます。よろしいですか？"}));
}

TEST_F(TemplateFolder, TheListIsWorkedByKeys) {
    makeTemplate(local + "Spring.T01", 3);
    makeTemplate(local + "Autumn.T01", 1);
    test::MessageRecorder messages;
    messages.answers = {ui::Answer::Ok};
    // Written inside the script while the dialog runs and read after it has returned, hence the
    // capture by reference.
    bool firstChosen = false;
    test::WindowScript script({{"FRM_TEMPLATE", [&](QWidget* w) {
                                    firstChosen =
                                        test::pickSecondRowByKeys(w, test::child<QListWidget>(w, "List1"));
                                }}});
    std::string path, result;
    SP_TemplateDialog(local, "T01", path, result);
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(firstChosen);
    EXPECT_EQ(result, "RE");
    // The keys move to the second row, so the older "Spring" is expected and not "Autumn", the row
    // at the top.
    EXPECT_EQ(path, local + "Spring.T01");
    EXPECT_EQ(messages.texts(), Lines{"テンプレートから読み込みます。よろしいですか？"});
}

TEST_F(TemplateFolder, DeleteUnderAFilterAndTheStateKeptBetweenOpenings) {
    makeTemplate(local + "DM spring.T01", 3);
    makeTemplate(local + "DM autumn.T01", 2);
    makeTemplate(local + "mail.T01", 1);
    test::MessageRecorder messages;
    messages.answers = {ui::Answer::Ok};
    test::WindowScript script({{"FRM_TEMPLATE", [&](QWidget* w) {
                                    test::child<QLineEdit>(w, "txtGrepMoji")->setText("DM");
                                    test::child<QRadioButton>(w, "optNasi")->setChecked(true);
                                    test::child<QPushButton>(w, "cmdGrepOn")->click();
                                    EXPECT_EQ(rowNames(w), (Lines{"DM autumn", "DM spring"}));
                                    // A template the filter hides counts as not there.
                                    typeName(w, "mail");
                                    // The lookup goes through the rows shown, so "mail" is refused
                                    // although its file exists. This keeps a user from deleting a
                                    // template that is not in view.
                                    test::pressKey(w, Qt::Key_F4);
                                    EXPECT_EQ(messages.texts().back(), "テンプレートにありません");
                                    // A row click puts its name into the name box.
                                    auto* list = test::child<QListWidget>(w, "List1");
                                    // Under the filter row 1 is "DM spring", the older of the two
                                    // matches. The click fills the name box, and F4 then deletes
                                    // by that name.
                                    Q_EMIT list->itemClicked(list->item(1));
                                    test::pressKey(w, Qt::Key_F4);
                                    EXPECT_EQ(rowNames(w), (Lines{"DM autumn"}));
                                    test::child<QPushButton>(w, "cmdGrepOff")->click();
                                    // Without the filter "mail" returns as the newest, while the
                                    // deleted template stays away. The numbers start again at 0001
                                    // for the rows now shown.
                                    EXPECT_EQ(rowNames(w), (Lines{"mail", "DM autumn"}));
                                    EXPECT_EQ(rows(w)[0].substr(0, 7), "0001 | ");
                                    test::pressKey(w, Qt::Key_F1);
                                    EXPECT_EQ(rowNames(w), (Lines{"mail", "DM autumn"}));
                                    test::child<QPushButton>(w, "cmdESC")->click();
                                }}});
    std::string path = "unchanged", result;
    SP_TemplateDialog(local, "T01", path, result);
    EXPECT_TRUE(script.finished());
    // Leaving by the button gives "NG" even though a template was deleted, since none was chosen
    // to load or save.
    EXPECT_EQ(result, "NG");
    EXPECT_EQ(path, "unchanged");
    EXPECT_FALSE(fs::exists(local + "DM spring.T01"));
    EXPECT_TRUE(fs::exists(local + "DM autumn.T01"));

    // The next opening keeps the name box and the filter words, but lists the
    // folder afresh and unfiltered.
    messages.answers.clear();
    test::WindowScript again({{"FRM_TEMPLATE", [](QWidget* w) {
                                   // The name box still shows the template deleted in the first
                                   // opening: the text is kept as typed and not checked against
                                   // the folder.
                                   EXPECT_EQ(test::child<QLineEdit>(w, "txtSyosiki")->text(),
                                             QString("DM spring"));
                                   EXPECT_EQ(test::child<QLineEdit>(w, "txtGrepMoji")->text(), QString("DM"));
                                   EXPECT_EQ(rowNames(w), (Lines{"mail", "DM autumn"}));
                                   // And mode needs both words. With the second box empty the
                                   // filter is refused with a message, and the list stays
                                   // unfiltered.
                                   test::child<QRadioButton>(w, "optAnd")->setChecked(true);
                                   test::child<QLineEdit>(w, "txtGrepMoji2")->clear();
                                   test::child<QPushButton>(w, "cmdGrepOn")->click();
                                   EXPECT_EQ(rowNames(w), (Lines{"mail", "DM autumn"}));
                                   test::pressKey(w, Qt::Key_Escape);
                               }}});
    SP_TemplateDialog(local, "T01", path, result);
    EXPECT_TRUE(again.finished());
    EXPECT_EQ(messages.texts().back(), "条件を指定してください");
    EXPECT_EQ(messages.messages.back().icon, ui::Icon::None);
}

TEST_F(TemplateFolder, AFailedDeleteIsReportedAndTheRowStays) {
    makeTemplate(local + "busy.T01", 0);
    test::MessageRecorder messages;
    messages.answers = {ui::Answer::Ok};
    test::WindowScript script({{"FRM_TEMPLATE", [&](QWidget* w) {
                                    // The swap has to happen while the dialog is open, after it
                                    // has listed the file. Done earlier, the folder would not be
                                    // listed at all.
                                    fs::remove(local + "busy.T01");
                                    fs::create_directories(local + "busy.T01");
                                    typeName(w, "busy");
                                    test::child<QPushButton>(w, "cmdF4")->click();
                                    EXPECT_EQ(rowNames(w), (Lines{"busy"}));
                                    test::pressKey(w, Qt::Key_Escape);
                                }}});
    std::string path, result;
    SP_TemplateDialog(local, "T01", path, result);
    EXPECT_TRUE(script.finished());
    // The first message is the question before the delete, the second reports the failure.
    ASSERT_EQ(messages.messages.size(), 2u);
    EXPECT_NE(messages.messages[1].text.find("削除できませんでした"), std::string::npos);
    EXPECT_EQ(messages.messages[1].icon, ui::Icon::Critical);
}

} // namespace
} // namespace tmv::foundation
