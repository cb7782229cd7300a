// The tray-resident automatic sender TMVL200: its start routine, the batch
// timer (every M minutes, the first batch at once), the display timer (every 2
// seconds: the window refreshed and the running mark watched) and its end
// with the end state handed to the scheduler chain. Every interval and "now"
// go through foundation/Clock.
//
// Start order: the instance lock TMVL200.LCK and the lock of its own work
// database TMV_TRNWork.MDB are taken before anything is touched, and held for
// the run; only then is the database made anew and the running mark set. A
// second sender therefore never deletes the database of a running one.
//
// A start that fails after the job was dispatched by the scheduler (no
// database, unknown shop, unreadable or empty mail) stops the chain cleanly:
// running mark cleared, the entry requested again, chain status "NRN", a log
// block saying why; nothing else is started. Started from the sending program
// it goes back to that program as before.
#pragma once

#include "mail/timed/AutoSendForm.h"
#include "mail/timed/AutoSender.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace tmv::records {
class FileLock;
}

namespace tmv::mail {

class AutoSendProgram : public QObject {
    Q_OBJECT

public:
    AutoSendProgram();
    ~AutoSendProgram() override;

    // The start routine; answers false when the process is to end (the
    // failure exits have done their part).
    bool start();

    FRM_TMVL2001& form() { return *form_; }
    const AutoSender& sender() const { return *sender_; }

    void SP_BatchTick();
    void SP_StatusRefresh();
    // Ends the process (except "GAM" declined).
    void SP_AutoSendEnd(const std::string& reason);

private:
    void failStart(char exitKind, const std::string& message);
    // A timed send whose mail another sender claimed meanwhile: the entry
    // waits, requested, and the chain goes on.
    [[noreturn]] void waitForBusyMail(const std::string& refusal);
    // The timed entry closed as the run ended, while its mail is still claimed.
    void closeTimedEntry(const std::string& reason);
    void addStatusLine(const std::string& line);
    void releaseRun();

    std::unique_ptr<records::FileLock> instanceLock_;
    AutoSendJob job_;
    std::unique_ptr<AutoSender> sender_;
    QPointer<FRM_TMVL2001> form_;
    QTimer timer1_, timer2_;
    std::time_t startTime_ = 0;
    std::chrono::steady_clock::time_point startSteady_{}; // the elapsed time's start
    std::string startText_;
    long minuteCounter_ = 9999;
    int busy_ = 0;
    int connectionErrorBatches_ = 0;
    bool databasesOpen_ = false;
    bool runMarked_ = false;
};

// The tray window's elapsed time "HH時間MM分SS秒" of a run that has lasted
// `real` on the monotonic clock, at the clock's `speed`: never negative, and
// the hours of a run of a day or more in full.
std::string elapsedText(std::chrono::steady_clock::duration real, double speed);

int TMVL200_Main();

} // namespace tmv::mail
