// The restore program's list of backups worked by keyboard alone: the newest
// backup comes chosen, the arrows move the choice and Enter asks to restore
// the chosen one, as F12 does.
#include "exchange/BackupForms.h"
#include "foundation/DiskSpace.h"
#include "platform/ui/MessageBox.h"
#include "tests/launcher/Fixture.h"
#include "tests/support/TextFits.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tmv::exchange {
namespace {

namespace fs = std::filesystem;

TEST(RestorePick, ArrowsMoveTheChoiceAndEnterAsksForTheChosenBackup) {
    test::InstalledHome pc;
    pc.startUp();
    // A fixed answer of 5,000,000,000 bytes keeps the real disk's free space out of the result.
    foundation::setFreeSpaceReader([](const fs::path&) { return std::optional<std::uintmax_t>(5'000'000'000); });
    fs::create_directories(pc.home() / "TMV_BACKUP");
    // The one-byte content is no real archive; that suffices because every restore question below
    // is answered with Cancel.
    for (const char* name : {"BATMV20240101093000.LZH", "BATMV20240102093000.LZH", "BATMV20240103093000.LZH"})
        test::writeFile(pc.home() / "TMV_BACKUP" / name, "x");
    std::vector<std::string> shown;
    // The hook answers in place of a person, so no key press waits on an open dialog, and each
    // question's text is kept for the checks below.
    ui::setMessageHook([&](const ui::MessageRequest& r) {
        shown.push_back(r.text);
        return ui::Answer::Cancel;
    });

    BackupScreens s(BackupKind::Restore, std::string(4096, ' '));
    s.showStep1();
    s.Drive1()->setText(QString::fromStdString(pc.home().string()));
    s.step1().findChild<QPushButton*>("cmdF12")->click();
    ASSERT_TRUE(s.step2().isVisible());
    QListWidget* list = s.lstHAK();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(list->currentItem()->isSelected());
    EXPECT_TRUE(test::textFitProblems(&s.step2()).isEmpty()) << test::textFitProblems(&s.step2()).join("\n").toStdString();
    // The picture is saved only when the variable is set; the checks don't depend on it.
    if (const char* dir = std::getenv("TMV_SHOT_DIR"))
        s.step2().grab().save(QString::fromUtf8(dir) + "/TMVR1002-keys.png");

    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentRow(), 1);
    EXPECT_TRUE(list->currentItem()->isSelected());
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(shown.size(), 1u);
    // The row number doubles as the index into the archive lines: after one Down from row 0, the
    // question must quote lines[1].
    EXPECT_EQ(shown[0], s.archives().lines[1] + "\nが対象です。よろしいですか");
    // Declined: nothing restored, the list stays for another choice.
    EXPECT_TRUE(s.step2().isVisible());
    // Qt reports the keypad's Enter as a key code of its own, apart from Key_Return, so both are
    // tried. The same text again shows that declining left row 1 chosen.
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], shown[0]);

    // The hook refers to the local list of texts, so it is taken out before that list goes.
    ui::setMessageHook({});
    foundation::setFreeSpaceReader({});
}

} // namespace
} // namespace tmv::exchange
