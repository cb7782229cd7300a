// The standard buttons and dialogs of Qt speak Japanese in every program: the
// application set-up loads Qt's own Japanese texts.
#include "platform/ui/Application.h"
#include "tests/support/TestApp.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// True when the caption has no Latin letter left besides its mnemonic "(&Y)"
// ("OK" is written so in Japanese too).
bool japaneseCaption(QString text) {
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)"));
    text.remove(mnemonic).remove(QLatin1Char('&'));
    if (text == QLatin1String("OK"))
        return true;
    for (QChar c : text)
        if (c.isLetter() && c.unicode() < 0x80)
            return false;
    return !text.trimmed().isEmpty();
}

class Translations : public ::testing::Test {
protected:
    void SetUp() override { tmv::ui::setUpProgramApplication(tmv::test::testApp(), "TMVTEST"); }
};

TEST_F(Translations, MessageBoxButtonsAreJapanese) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), QStringLiteral("削除しますか？"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok |
                        QMessageBox::Retry | QMessageBox::Abort | QMessageBox::Ignore);
    for (QAbstractButton* button : box.buttons())
        EXPECT_TRUE(japaneseCaption(button->text())) << button->text().toStdString();
}

TEST_F(Translations, FileDialogIsJapanese) {
    QFileDialog dialog(nullptr, QStringLiteral("ファイル読込"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons())
        EXPECT_TRUE(japaneseCaption(button->text())) << button->text().toStdString();
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
        const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_TRUE(japaneseCaption(label->text())) << name << ": " << label->text().toStdString();
    }
}

} // namespace
