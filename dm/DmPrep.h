// The DM preparation program TMVD010: its start and end, the remembered
// number, the number screen's commands (check, pick list, contents print
// hand-over), the edit screen in its four modes with the condition form,
// the save with its extraction, the delete and the copy.
//
// Rows of M4_ＤＭマスタ and MB_お客様ＤＭ履歴 are read and written on the master
// database; the extraction runs on the work database.
#pragma once

#include "dm/DmPrepCore.h"
#include "dm/DmPrepForms.h"
#include "extraction/DmMaster.h"
#include "extraction/ExtractCondRec.h"
#include "extraction/ExtractRun.h"
#include "platform/db/Database.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <string_view>

namespace tmv::dm {

class DmPrep : public QObject {
    Q_OBJECT

public:
    // Loads the three screens (placed, captions completed, notices of the
    // settings), not shown yet, and registers the condition form's hooks.
    // `master` is the master database, open for the whole run; the work
    // database is the program's (foundation::WorkDb()).
    explicit DmPrep(db::Database& master, QObject* parent = nullptr);
    ~DmPrep() override;

    // The start after the start-up routine and the opening of the databases.
    void start();

    FRM_TMVD0101& numberForm() { return *number_; }
    // The edit screen, loaded (placed, caption, notices) at its first use: the
    // number screen shows without waiting for it.
    FRM_TMVD0102& editForm();
    FRM_TMVD0103& copyForm() { return *copy_; }
    DmEditMode mode() const { return mode_; }
    const extraction::ExtractCondRec& condition() const { return cond_; }
    // The clock and the seed of the random pick of every save's extraction
    // (the system's when not set).
    void setExtractOptions(extraction::ExtractOptions options) { extractOptions_ = std::move(options); }

    // ---- number screen ----
    std::string SP_CheckDmNo(std::string_view mode); // "" or "複写"; "OK" or "NG"
    void SP_DmPickFromList();                         // F2
    void SP_DmPrintPreview();                         // F7
    void SP_DmPrintOut();                             // F8
    void SP_DmCopyOpen();                             // F5
    void SP_DmDeleteOpen();                           // F10
    void SP_DmNewOpen();                              // F11
    void SP_DmEditOpen(DmEditMode mode);              // F12 ("修正"), and the end of a copy ("複写")
    void SP_ProgExitDmPrep();                         // Esc: saves, closes and returns to the caller

    // ---- edit screen ----
    void SP_DmSave();       // F12
    void SP_DmDelete();     // F10
    void SP_DmCondEdit();   // F11
    void SP_DmEditCancel(); // Esc (also of the copy screen)
    std::string SP_CheckDmEdit();
    void SP_TyuOnCancelDm();
    void SP_TyuOnSelectDm();

    // ---- copy screen ----
    void SP_DmCopyRun(); // F12

    // ---- program ----
    void SP_LoadDmPrepPrm();
    void SP_SaveDmPrepPrm();
    // Hands the number to TMVD010P and ends the program. Returns, with the
    // number screen shown again, only when the print program cannot be
    // started; the message has been shown.
    void SP_DmPrintHandOver(std::string_view device);

private:
    void connectForms();
    void connectEditForm();
    // Runs a command; a database or file failure is shown instead of ending the program.
    void guarded(const std::function<void()>& command);
    void SP_FillDmEditForm(const extraction::DmMstRec& rec);
    void SP_RefreshDmCondList();
    void showEditScreen();
    // A save (or, `deleting`, a deletion) refused because the row is no longer
    // the one the screen read: says which fields changed and takes `now` as
    // the row the next F12 (F10) acts on; a deletion shows `now` too.
    void refuseChangedMeanwhile(const extraction::DmMstRec& now, const std::vector<std::string>& changed,
                                bool deleting);
    void backToNumberScreen(bool showMemo);
    void refuseNoSuchNumber();
    DmOwnFields ownFields();
    // The save's extraction behind the wait window; "" or why it failed.
    std::string extractWithWait(const std::string& dmNo, extraction::ExtractResult& result);
    void SP_ExitSaveCloseDm();
    void SP_UnloadFormsD010();

    db::Database& master_;
    DmEditMode mode_ = DmEditMode::Modify;
    extraction::ExtractCondRec cond_;
    extraction::DmMstRec rec_;
    std::string confirmed_; // "1" once the condition form was opened from the edit screen
    extraction::ExtractOptions extractOptions_;
    QPointer<FRM_TMVD0101> number_;
    QPointer<FRM_TMVD0102> edit_;
    QPointer<FRM_TMVD0103> copy_;
};

// The program: start-up, databases, the number screen, and the event loop
// until the program ends by starting another one.
int TMVD010_Main();

} // namespace tmv::dm
