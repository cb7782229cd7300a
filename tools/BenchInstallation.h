// A private installation of the suite for the benchmarks that run programs'
// own code on it (DM preparation, DM address print). Header only; only the
// benchmarks use it.
#pragma once

#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/MessageBox.h"
#include "tools/BenchSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <unistd.h>

namespace tmv::tools {

// Every message box the code would show is answered by `answer`. A build with
// the tests hands the request over before a box is made; one without them has
// no such way in, and the box, once shown, is answered by a click on the
// button of that answer (its default button when it has none). Without a
// QApplication the box prints on standard error and takes its default.
inline void answerMessages(std::function<ui::Answer(const ui::MessageRequest&)> answer) {
#if TMV_TEST_HOOKS
    ui::setMessageHook(std::move(answer));
#else
    struct Answerer : QObject {
        std::function<ui::Answer(const ui::MessageRequest&)> answer;
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* box = qobject_cast<QMessageBox*>(watched);
            if (!box || event->type() != QEvent::Show)
                return false;
            ui::MessageRequest request;
            request.text = box->text().toStdString();
            request.caption = box->windowTitle().toStdString();
            static const std::pair<ui::Answer, QMessageBox::StandardButton> buttons[] = {
                {ui::Answer::Ok, QMessageBox::Ok},         {ui::Answer::Cancel, QMessageBox::Cancel},
                {ui::Answer::Abort, QMessageBox::Abort},   {ui::Answer::Retry, QMessageBox::Retry},
                {ui::Answer::Ignore, QMessageBox::Ignore}, {ui::Answer::Yes, QMessageBox::Yes},
                {ui::Answer::No, QMessageBox::No}};
            const ui::Answer given = answer(request);
            QAbstractButton* click = box->defaultButton();
            for (const auto& [a, standard] : buttons)
                if (a == given && box->button(standard))
                    click = box->button(standard);
            if (click)
                QMetaObject::invokeMethod(click, &QAbstractButton::click, Qt::QueuedConnection);
            return false;
        }
    };
    if (!QCoreApplication::instance())
        return;
    static Answerer* answerer = nullptr;
    if (!answerer) {
        answerer = new Answerer;
        QCoreApplication::instance()->installEventFilter(answerer);
    }
    answerer->answer = std::move(answer);
#endif
}

// Every message box the code would show is printed on standard error
// ("message: <text>") and answered with its default button.
inline void printMessagesOnStderr() {
    answerMessages([](const ui::MessageRequest& r) {
        std::fprintf(stderr, "message: %s\n", r.text.c_str());
        return ui::defaultAnswer(r);
    });
}

struct BenchInstallation {
    std::filesystem::path base; // remove it at the end
    std::string local;          // the local folder, with a trailing "/"
};

// Installs the suite into $TMPDIR (or /tmp)/<tool>.<pid>, private to the user:
// the installer's files, the system folder with DATA, INI, DMFR and DMDT, and
// the start-up (start mode "MN") read into the process-wide state, whose
// paths then name the databases to create. A step that fails ends the
// benchmark (fail()).
inline BenchInstallation installForBench(const char* tool) {
    const char* tmp = std::getenv("TMPDIR");
    BenchInstallation out;
    out.base = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / (std::string(tool) + "." + std::to_string(::getpid()));
    std::filesystem::create_directories(out.base);
    std::filesystem::permissions(out.base, std::filesystem::perms::owner_all);
    out.local = (out.base / "TMV/LOCAL").string() + "/";
    std::filesystem::create_directories(out.local);
    const auto written =
        foundation::writeInstallerFiles(foundation::fallbackLocationFile(out.base), out.base, out.local);
    if (!written.ok)
        fail(tool, written.message);
    const std::string system = foundation::systemDirFor(out.base);
    for (const char* folder : {"DATA", "INI", "DMFR", "DMDT"})
        std::filesystem::create_directories(std::filesystem::path(system) / folder);
    foundation::Sys().StartMode = "MN";
    if (foundation::sysStartUp(foundation::Sys(), out.base, out.base).status != foundation::StartUpStatus::Ready)
        fail(tool, "the start-up did not finish");
    return out;
}

} // namespace tmv::tools
