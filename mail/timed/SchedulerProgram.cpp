/*
 * Runs the scheduler as a windowless program: a timer calls SchedulerCore::step and the handler
 * acts on the result. Idle waits for the next tick, while the other results end the process, after
 * a message or after starting the tray sender. An exclusive lock in the local folder keeps a
 * second scheduler from running beside it, and it must be given up before the sender starts.
 */
#include "mail/timed/SchedulerProgram.h"

#include "foundation/AutoSendState.h"
#include "foundation/Chaining.h"
#include "foundation/SendSchedule.h"
#include "foundation/Clock.h"
#include "foundation/RunLock.h"
#include "foundation/SysStartUp.h"
#include "mail/timed/Scheduler.h"
#include "mail/timed/TimedChain.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace tmv::mail {

using foundation::Sys;

int TMVL040_Main() {
    Sys().StartMode = "MN";
    foundation::SP_SysStartUp();
    foundation::releaseSuiteLock();
    // No window stays open here, so closing a message box would otherwise count as closing the
    // last window and make Qt quit.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    const std::filesystem::path local = Sys().paths.LocalDir;
    auto instance = std::make_unique<records::FileLock>(local / std::string(kSchedulerLockName),
                                                        records::FileLock::Mode::Exclusive, false);
    if (!instance->locked())
        process::endProcess(0);

    QWidget form; // FRM_TMVL0401 "タイマー用ダミー", never shown
    form.setObjectName("FRM_TMVL0401");
    form.setWindowTitle(QStringLiteral("タイマー用ダミー"));
    QTimer timer1(&form);
    timer1.setObjectName("Timer1");
    // The monotonic clock is left out, so the core falls back to steady_clock.
    SchedulerCore core({local, Sys().paths.SendScheduleFile, Sys().paths.ElogDir,
                        [] { return foundation::clockNow(); }, [](int ms) { foundation::clockSleep(ms); },
                        Sys().paths.EldtDir});
    // Keeps a tick from entering a step that is not finished, for instance while a message box is
    // open. Only Idle clears it, since the other results end the process.
    int busy = 0;
    QObject::connect(&timer1, &QTimer::timeout, &form, [&] {
        if (busy == 1)
            return;
        busy = 1;
        StepResult step;
        try {
            step = core.step();
        } catch (const std::exception& e) {
            // A state file that cannot be written (a folder or a link in its
            // place): told by name, and the scheduler ends.
            step = {StepAction::Message, std::string("状態ファイルを書き込めません\n") + e.what(), 0};
        }
        switch (step.action) {
        case StepAction::Idle:
            busy = 0;
            return;
        case StepAction::Message:
            ui::showMessage(step.message);
            [[fallthrough]];
        case StepAction::End:
            // There is no break: the code relies on endProcess not returning, or an ended chain
            // would run on into the dispatch.
            process::endProcess(0);
        case StepAction::Dispatch: {
            foundation::SP_WriteMenuDat(kSchedulerCode);
            // Were the lock still held, a scheduler restarted by a quick sender would find it
            // taken and end at once, and the chain would stand still.
            instance.reset(); // the sender restarts a scheduler when it ends
            const process::StartResult started = process::startProgram(kTraySenderCode);
            // The entry is put back and the chain stopped before the message, so the files are
            // already right while the box waits for the user.
            if (started != process::StartResult::Started) {
                // Nobody will send it: the entry waits again, the chain stops.
                foundation::SendSchedule(Sys().paths.SendScheduleFile).changeStateOf(step.dispatchedId, 3, 2);
                foundation::AutoSendStateFiles(local).SP_ChainStatusSet("NRN");
                ui::showMessage(started == process::StartResult::Failed
                                    ? std::string(kTraySenderCode) + " を起動できませんでした"
                                    : foundation::programMissingMessage(kTraySenderCode));
            }
            process::endProcess(0);
        }
        }
    });
    // The first step runs after one interval, not at once. The interval goes through the program's
    // clock, as the waits do.
    timer1.start(foundation::clockInterval(3000));
    return QApplication::exec();
}

} // namespace tmv::mail
