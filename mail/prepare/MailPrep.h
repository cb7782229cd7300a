// The mail preparation program TMVL010: its start and end, the remembered
// number-screen values, and the commands of its windows: the pick list, new
// mail, change, copy, delete and print hand-over on the number screen; the
// checks, the condition form, saving and leaving on the edit screen; the body
// editor with its body copy, signature insertion, text import, placeholder
// check and help windows; the copy screen.
//
// Every mail is read from and written to the master database; the extraction
// that fixes a mail's recipients runs on the work database. A command that
// meets a database failure shows it and leaves the screens as they were.
#pragma once

#include "extraction/ExtractCondRec.h"
#include "extraction/ExtractRun.h"
#include "mail/prepare/MailMaster.h"
#include "mail/prepare/MailPrepCore.h"
#include "mail/prepare/MailPrepForms.h"
#include "platform/db/Database.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <string_view>

namespace tmv::mail {

class MailPrep : public QObject {
    Q_OBJECT

public:
    // Loads the number screen (placed and captioned, not shown); the other
    // windows are loaded the same way at their first use, so the number
    // screen shows without waiting for them. `master` is the master
    // database, open for the whole run.
    explicit MailPrep(db::Database& master, QObject* parent = nullptr);
    ~MailPrep() override;

    // After the start-up routine and the opening of the databases:
    // classification groups, condition form, remembered values, number screen.
    void start();

    FRM_TMVL0101& numberForm() { return *number_; }
    // The other windows, each loaded (placed, caption, notices, commands
    // connected) at its first use.
    FRM_TMVL0102& editForm();
    FRM_TMVL0103& bodyCopyForm();
    FRM_TMVL0104& signatureForm();
    FRM_TMVL0105& editorForm();
    FRM_TMVL0106& copyForm();
    FRM_Help1& help1();
    FRM_Help2& help2();
    FRM_Help3& help3();
    const std::string& mode() const { return mode_; }
    const extraction::ExtractCondRec& conditions() const { return cond_; }
    // The options of the extraction that F12 runs (tests fix its clock and seed).
    extraction::ExtractOptions& extractOptions() { return extractOptions_; }

    // ---- number screen ----
    void SP_MailPickFromList();                  // F2
    void SP_MailCopyOpen();                      // F5
    void SP_MailPrintPreview();                  // F7
    void SP_MailPrintOut();                      // F8
    void SP_MailDeleteOpen();                    // F10
    void SP_MailNewOpen();                       // F11
    void SP_MailEditOpen(std::string_view mode); // F12 ("修正"), the copy ("複写")
    void SP_ProgExitMailPrep(); // Esc: saves, closes and returns to the caller; does not return
    // The number check of every command on an existing mail: "OK" or "NG".
    std::string SP_CheckMailNo(std::string_view mode);

    // ---- edit screen ----
    void SP_MailCondOpen();     // F11
    void SP_TyuOnCancelMail();  // the condition form's Esc
    void SP_TyuOnSelectMail();  // the condition form's F12
    void SP_MailEditComplete(); // F12
    void SP_MailDeleteRun();    // F10
    void SP_MailEditCancel();   // Esc (also of the copy screen)
    void openEditor();          // 編集

    // ---- body editor ----
    void closeEditor();          // 戻る
    void clearBody();            // 本文ｸﾘｱ
    void SP_ImportBodyText();    // 取り込み
    void SP_CheckPlaceholders(); // 使用確認
    void showHelp(HelpWindow& window);
    void closePreview(); // 戻る of FRM_Help3

    // ---- body copy ----
    void SP_CopyBodyOpen();
    void SP_CopyBodyShow(int position);
    void SP_CopyBodyCancel();
    void SP_CopyBodyRun(int position);

    // ---- signature ----
    void SP_SignatureOpen();
    void SP_SignatureShow(int position);
    void SP_SignatureCancel();
    void SP_SignatureInsert(int position);

    // ---- copy screen ----
    void SP_MailCopyRun(); // F12

    // ---- remembered values ----
    void SP_ReadMailPrepPrm();
    void SP_WriteMailPrepPrm();

    // Writes the hand-over for TMVL010P and starts it, ending this program.
    // Returns (with the number screen shown) only when it cannot be started;
    // the message has been shown.
    void SP_MailPrintHandOver(std::string_view device);

private:
    // A window placed as the program loads it, captioned when `captioned`.
    template <class Window> static Window* loadWindow(bool captioned);
    // `command(this)` on a click of `button`, a database failure shown.
    template <class Command> void onClick(QPushButton* button, Command command);
    void connectForms();
    void connectEditForm();
    // A chooser's commands: a click on a list row shows it (`show`), OK or a
    // double click takes it (`take`), Esc goes back (`cancel`).
    void connectChooser(ChooseTextWindow& window, void (MailPrep::*show)(int), void (MailPrep::*take)(int),
                        void (MailPrep::*cancel)());
    void guarded(const std::function<void()>& command);
    void SP_LoadMailEditForm(const MailMstRec& rec);
    void SP_SetMailEditMode();
    void SP_RefreshMailCondList();
    void SP_ClearMailEditForm();
    void showEdit();
    void backToNumber();
    // Runs the extraction into the number's key file; false (after telling
    // the user why) when the run was refused, which leaves no key file.
    bool runExtraction(const std::string& number);
    void SP_MailPrepSaveClose();
    void SP_MailPrepUnloadForms();
    std::string subjectOf(const std::string& number);
    // The mail row of `number`; false, with "該当№のデータはありません。" and
    // the focus on the number box, when there is none.
    bool findMailOrTell(const std::string& number, MailMstRec& rec);
    // Mail `number` into the edit screen in the mode `mode_`, its conditions
    // into the condition form. False (told) when the mail row is missing.
    bool loadEdit(const std::string& number);
    // The body-copy and signature windows in place of the body editor: the
    // list row `position` chosen (when there is one) and shown by `show`.
    void openChooser(ChooseTextWindow& window, int position, void (MailPrep::*show)(int));
    // Back to the body editor, the window's list row kept in `position`.
    void closeChooser(ChooseTextWindow& window, int& position);

    db::Database& master_;
    std::string mode_;
    extraction::ExtractCondRec cond_;
    MailMstRec rec_; // the row loaded last (its send data are kept on saving)
    bool conditionsOpened_ = false;
    std::string importFolder_, importName_;
    int bodyCopyPosition_ = 0;
    int signaturePosition_ = 0;
    extraction::ExtractOptions extractOptions_;
    QPointer<FRM_TMVL0101> number_;
    QPointer<FRM_TMVL0102> edit_;
    QPointer<FRM_TMVL0103> bodyCopy_;
    QPointer<FRM_TMVL0104> signature_;
    QPointer<FRM_TMVL0105> editor_;
    QPointer<FRM_TMVL0106> copy_;
    QPointer<FRM_Help1> help1_;
    QPointer<FRM_Help2> help2_;
    QPointer<FRM_Help3> help3_;
};

// The program: start-up, databases, the number screen and the event loop
// until the program ends by starting another one.
int TMVL010_Main();

} // namespace tmv::mail
