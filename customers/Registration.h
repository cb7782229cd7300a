// The customer registration program TMVA010: its start and end, the
// remembered entry-screen values, the terminal kind, the print hand-over to
// TMVA010P, and the commands of the member-number entry screen
// (FRM_TMVA0101) and the customer edit screen (FRM_TMVA0102): opening a
// customer for a new entry, a change or a deletion, saving, deleting, the
// postal-code look-up and the enlarged history windows.
//
// Every read and write goes to the master database; the work database is
// opened at start and closed at the end but not used.
#pragma once

#include "customers/CustEditBigHist.h"
#include "customers/CustEditForm.h"
#include "customers/CustStore.h"
#include "customers/MemberEntryForm.h"
#include "customers/RegistrationCore.h"
#include "extraction/ClassGroups.h"
#include "extraction/CustMstRec.h"
#include "platform/db/Database.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace tmv::customers {

class CustRegistration : public QObject {
    Q_OBJECT

public:
    // Loads the entry window (placed, caption completed, notices of the
    // settings read at start), not shown yet; the edit window is loaded when
    // first used (editForm()). `master` is the master
    // database, open for the whole run.
    explicit CustRegistration(db::Database& master, QObject* parent = nullptr);
    ~CustRegistration() override;

    // The start after the start-up routine and the opening of the databases:
    // terminal kind, classification groups, remembered values, entry screen.
    void start();

    FRM_TMVA0101& entryForm() { return *entry_; }
    // The edit window, loaded (placed, caption, notices, classification
    // groups) at its first use: the entry screen shows without waiting for it.
    FRM_TMVA0102& editForm();
    // The enlarged history windows while they are loaded, else nullptr.
    FRM_TMVA0104* bigDmWindow() const { return bigDm_; }
    FRM_TMVA0105* bigMailWindow() const { return bigMail_; }
    CustEditMode mode() const { return mode_; }
    const TerminalKind& terminal() const { return terminal_; }
    // The customer record of the program (the row loaded last, or saved last).
    const extraction::CustMstRec& record() const { return rec_; }

    // ---- entry screen ----
    void SP_CustPickFromList(); // F2
    void SP_CustPrevEditOpen(); // F4
    void SP_CustNextEditOpen(); // F9
    void SP_CustPrintPreview(); // F7
    void SP_CustPrintOut();     // F8
    void SP_CustDeleteOpen();   // F10
    void SP_CustNewOpen();      // F11
    void SP_CustEditOpen();     // F12, and the end of F4 and F9
    void SP_ProgExitCust();     // Esc: saves, closes and returns to the caller; does not return

    // ---- edit screen ----
    void SP_CustSave();                          // F12
    void SP_CustDelete();                        // F10
    void SP_ConfirmEditEsc();                    // Esc
    void SP_ZipToAddress(std::string_view mode); // F2 "", F3 "SET"
    void SP_ShowBigDmHist();
    void SP_ShowBigMailHist();

    // ---- program ----
    void SP_LoadCustPrm();
    void SP_SaveCustPrm();
    // The member-number check of the actions on an existing customer: "OK" or "NG".
    std::string SP_CustNoCheck(std::string_view extra);
    // The trimmed kanji name, or "未登録" with status "NG".
    std::string SP_GetCustName(std::string_view memberNo, std::string& status);
    // Hands the customer of the entry screen to TMVA010P and ends the
    // program. Returns (with the entry screen shown again) only when the
    // print program cannot be started; the message has been shown.
    void SP_CustPrintHandOver(std::string_view device);

private:
    void connectCommand(QPushButton* button, void (CustRegistration::*command)());
    void connectEntryForm();
    void connectEditForm();
    // Runs a command; a database failure is shown instead of ending the program.
    void guarded(const std::function<void()>& command);
    void openExisting(CustEditMode mode);
    // F11 without a member number: the free numbers offered; true with the
    // chosen one in the number box, false (the box emptied and focused) when
    // none was chosen.
    bool pickFreeMemberNo();
    // After a refused add: asks whether the typed customer takes the next free
    // number instead of `taken`; true (the number changed on both screens)
    // when the clerk agrees, false otherwise (`declined` set on Cancel).
    bool offerNextFreeNumber(const std::string& taken, bool& declined);
    // F4 (before) and F9: the customer before or after the typed number, opened for a change.
    void neighbourEditOpen(bool before);
    void SP_ShowCustOnScreen();
    void showEditScreen(bool focusFirst);
    void backToEntry();
    void hideBigWindows();
    void SP_ExitSaveCloseCust();
    void SP_UnloadCustForms();

    db::Database& master_;
    CustStore store_;
    TerminalKind terminal_;
    std::array<extraction::ClassGroupRec, kZokCount> groups_;
    // The classification file could not be read: the lists offer nothing, so
    // a change keeps the customer's classifications as they were loaded.
    bool groupsUnread_ = false;
    CustEditMode mode_ = CustEditMode::Modify;
    extraction::CustMstRec rec_;
    extraction::CustMstRec loaded_;
    QPointer<FRM_TMVA0101> entry_;
    QPointer<FRM_TMVA0102> edit_;
    QPointer<FRM_TMVA0104> bigDm_;
    QPointer<FRM_TMVA0105> bigMail_;
};

// The program: start-up, databases, the entry screen, and the event loop
// until the program ends by starting another one. Never returns normally.
int TMVA010_Main();

} // namespace tmv::customers
