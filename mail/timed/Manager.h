// The send-schedule manager TMVL030: shows the send schedule in three lists,
// lets the user tick the entries to send and on F12 writes them back as
// requested or set (only entries that are still set or requested: one the
// scheduler dispatched meanwhile keeps its state), arms the chain and starts
// the scheduler; repairs a dispatched entry (recovery); hands out a copy of
// the schedule into the private temporary folder. It always returns to the
// main menu.
#pragma once

#include "foundation/AutoSendState.h"
#include "foundation/SendSchedule.h"
#include "mail/timed/ManagerForms.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <string>

namespace tmv::mail {

class ScheduleManager : public QObject {
    Q_OBJECT

public:
    ScheduleManager(std::filesystem::path localDir, std::filesystem::path scheduleFile);
    ~ScheduleManager() override;

    FRM_TMVL0301& mainForm() { return *main_; }
    FRM_TMVL0302& recoveryForm() { return *recovery_; }

    void SP_ManagerInitScreen();
    void SP_ManagerFillLists();
    void SP_ManagerShowRow(int mode);

    // Steps of F12 before the marker and the start: "NG" when nothing was
    // applied (after a message); "RUN" when the scheduler is to be started,
    // "OK" when not.
    std::string applyRows();
    void SP_ManagerApply();
    void SP_ManagerRecover();
    void SP_ManagerExportLog();
    [[noreturn]] void SP_ManagerExit();
    void openFaq();

private:
    std::filesystem::path localDir_;
    foundation::SendSchedule schedule_;
    foundation::AutoSendStateFiles state_;
    bool loadFailed_ = false;
    QPointer<FRM_TMVL0301> main_;
    QPointer<FRM_TMVL0302> recovery_;
};

int TMVL030_Main();

} // namespace tmv::mail
