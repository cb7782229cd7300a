/*
 * Holds the commands that programs with a mail-number frame share: guarding a command against
 * errors, preparing and hiding windows, and looking up a mail's subject or body. The functions
 * work on the forms and the database passed in and keep no state of their own; a failure thrown
 * inside a guarded command ends in runGuarded's message.
 */
#include "mail/send/NumberCommands.h"

#include "foundation/Chaining.h"
#include "foundation/Focus.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "mail/prepare/MailPrepCore.h"
#include "mail/send/LogViewer.h"
#include "mail/send/MailSendForms.h"
#include "platform/ui/MessageBox.h"
#include "settings/MaintWidgets.h"

#include <QPlainTextEdit>

namespace tmv::mail {

void runGuarded(QWidget* screen, const QWidget& log, const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        // Taken down first, so that the wait window does not stay up behind the error message.
        foundation::OMATI_LONG::instance().hide();
        // A command may have hidden the screen before it failed. Unless the log is open, the user
        // would be left without a window.
        if (screen && !screen->isVisible() && !log.isVisible())
            screen->show();
        ui::showMessage(std::string("データベースまたはファイルの処理でエラーが発生しました。\n") + e.what(),
                        ui::Buttons::Ok, ui::Icon::Critical);
    }
}

void setUpSendWindows(SendNumberForm& screen, LogViewerForm& log, std::initializer_list<QWidget*> others) {
    settings::maint::prepareMainForms({&screen});
    foundation::SP_SetWindowCaption(log);
    for (QWidget* window : others)
        foundation::SP_SetWindowCaption(*window);
    log.setReturnWindow(&screen);
}

void hideForLeaving(std::initializer_list<QWidget*> windows) {
    // Null entries are skipped, so windows not yet created may be listed.
    for (QWidget* window : windows)
        if (window)
            window->hide();
    foundation::OMATI_LONG::unload();
    foundation::processPendingEvents(2);
}

// Passes on the subject alone; where it matters whether the mail exists, use findMailMstRec as
// showMailBody does.
std::string mailSubject(db::Database& master, const std::string& number) {
    std::string status, subject;
    SP_GetMailSubject(master, foundation::SP_TrimBlanks(number), status, subject);
    return subject;
}

bool confirmPrint() {
    return ui::showMessage("印刷してもよろしいですか？", ui::Buttons::OkCancel, ui::Icon::Question) ==
           ui::Answer::Ok;
}

void takePreparedNumber(SendNumberForm& form, const std::filesystem::path& prmFile,
                        const std::function<std::string(const std::string&)>& subjectOf) {
    const PrepNoPrmRec prepared = readPrepPrm(prmFile);
    form.setMailNo(prepared.mailNo);
    // Looks up the number as the form now holds it, so number and subject agree; setMailNo has to
    // come first.
    form.setSubject(subjectOf(form.mailNo()));
    foundation::SP_FocusFirstTagged(&form);
}

void showMailBody(db::Database& master, const std::string& number, QWidget* numberBox, BodyViewWindow& body) {
    MailMstRec rec;
    // An unknown number leaves the body window as it was and returns the focus to the number box
    // for correction.
    if (!findMailMstRec(master, number, rec)) {
        ui::showMessage("該当№のデータはありません。", ui::Buttons::Ok, ui::Icon::None);
        foundation::SP_SafeSetFocus(numberBox);
        return;
    }
    MailBodyLines lines;
    std::string status;
    SP_ReadMailBody(foundation::SP_TrimBlanks(rec.HbnFnm), "", lines, status);
    QString text = QString::fromStdString(joinBodyLines(lines));
    // Reduces CR LF to LF, so a line end is one character in the text box.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.txtHonBun->setPlainText(text);
    body.show();
    // Brings the window forward when it was already open behind another; show alone would not.
    body.raise();
}

} // namespace tmv::mail
