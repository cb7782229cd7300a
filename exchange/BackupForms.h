// The two-step screens of the backup program TMVR010 and the restore program
// TMVR100: step 1 chooses the base folder (FRM_TMVR0101 / FRM_TMVR1001),
// step 2 shows the archives of its backup folder and runs the backup (with a
// memo) or restores the chosen archive (FRM_TMVR0102 / FRM_TMVR1002).
//
// Both start without the started-from-menu marker. The backup returns to its
// caller through the return table, after a backup too; a finished restore
// ends and asks for a restart of the system. Failures are told and leave the
// user on step 2.
#pragma once

#include "exchange/Backup.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tmv::exchange {

enum class BackupKind { Backup, Restore };

// One step's window: the screen frame of the two programs (fixed size,
// centred, caption with the user, F12 presses cmdF12, Esc presses cmdEsc,
// the hard-copy icon).
class BackupStepForm : public QWidget {
    Q_OBJECT
public:
    BackupStepForm(const char* name, const QString& caption, QWidget* parent = nullptr);
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* e) override;
};

class BackupScreens {
public:
    // `settingsRecord`: record 1 of the settings file as read at start (put
    // back after a restore).
    BackupScreens(BackupKind kind, std::string settingsRecord);
    ~BackupScreens();

    BackupStepForm& step1() { return *step1_; }
    BackupStepForm& step2() { return *step2_; }
    QLineEdit* Drive1() const { return drive_; }
    QListWidget* lstHAK() const { return list_; }
    QLineEdit* txtMEMO() const { return memo_; } // nullptr in the restore
    QLabel* lbl2() const { return lbl2_; }
    // The heading over the list of archives.
    QLabel* listHeading() const { return listHeading_; }
    const ArchiveList& archives() const { return archives_; }

    void showStep1();
    // Step 1 F12: folder and free-space checks, the archive list, step 2.
    void step1Run();
    // Step 1 Esc: the folder remembered, back to the caller.
    [[noreturn]] void step1Leave();
    // Step 2 F12: the backup or the restore.
    void step2Run();
    // Step 2 Esc: back to step 1.
    void step2Back();

private:
    std::string code() const { return kind_ == BackupKind::Backup ? "TMVR010" : "TMVR100"; }
    void saveFolder();
    void runBackup();
    void runRestore();

    BackupKind kind_;
    std::string settingsRecord_;
    BackupStepForm* step1_;
    BackupStepForm* step2_;
    QLineEdit* drive_ = nullptr;
    QPushButton* step1F12_ = nullptr;
    QListWidget* list_ = nullptr;
    QLineEdit* memo_ = nullptr;
    QLabel* lbl2_ = nullptr;
    QLabel* listHeading_ = nullptr;
    std::filesystem::path base_;
    ArchiveList archives_;
};

// The start routines of TMVR010 and TMVR100; `afterShow` (tests) runs once
// step 1 is shown.
int runBackupProgram(const std::function<void(BackupScreens&)>& afterShow = {});
int runRestoreProgram(const std::function<void(BackupScreens&)>& afterShow = {});

} // namespace tmv::exchange
