/*
 * Runs two small programs, each with one window: the launcher, which either starts TMVM000 or
 * first asks for a data folder and installs, and the tool that only makes the desktop shortcut.
 * Both build their form and pass it to showAndRun, which loads it, shows it and enters the Qt
 * event loop. From then on the button handlers decide how the process ends: they hide the window,
 * release the lock taken in load() and call endProcess with the exit status. Closing the window by
 * other means is ignored, so these handlers stay the way out.
 */
#include "launcher/LauncherForms.h"
#include "platform/records/FileOps.h"

#include "customers/RegistrationWait.h"
#include "foundation/Chaining.h"
#include "foundation/FileDialog.h"
#include "foundation/RunLock.h"
#include "foundation/SysStartUp.h"
#include "launcher/DesktopShortcut.h"
#include "launcher/StartScreen.h"
#include "menus/MenuWidgets.h"
#include "platform/process/Programs.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

namespace tmv::launcher {

using ui::tw;
namespace fs = std::filesystem;

namespace {

fs::path toolLockFolder() {
    // The runtime folder is used only when it is set, not empty and really a directory. The
    // shortcut tool never prepares TMV/LOCAL, so it cannot count on that folder for its lock.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime && fs::is_directory(runtime))
        return runtime;
    return foundation::homeFolder();
}

// Shows the window once it has loaded (else the program ends quietly) and
// runs the program's loop.
template <class Form> int showAndRun(Form* form, const std::function<void(Form&)>& afterShow) {
    // A form that does not load has no window to show, so the process ends with status 0. This
    // relies on endProcess not returning, since the code below would use the deleted form. An
    // empty afterShow is skipped; a given one runs before the event loop starts.
    if (!form->load()) {
        delete form;
        process::endProcess(0);
    }
    form->show();
    if (afterShow)
        afterShow(*form);
    return QApplication::exec();
}

} // namespace

// ---- LN1START ---------------------------------------------------------------------------------

FRM_LN1START::FRM_LN1START(const Installer& installer, QWidget* parent)
    : QWidget(parent), installer_(installer) {
    ui::setUpFixedForm(*this, "FRM_LN1START", QStringLiteral("(LN1START)"), 8835, 3015,
                       ui::screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));

    auto* picture = new QWidget(this);
    picture->setObjectName("Picture1");
    // Children of this panel are placed relative to it: the input field at 120 inside a panel at
    // 120 starts 240 twips from the form's edge.
    picture->setGeometry(tw(120), tw(120), tw(8595), tw(1980));
    menus::placeLabel(picture, "Label3", QStringLiteral("データを格納するフォルダを指定してください。"),
                      ui::screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 18), 120, 180);
    drive_ = new QLineEdit(picture);
    drive_->setObjectName("Drive1");
    drive_->setGeometry(tw(120), tw(1080), tw(6800), tw(420));
    drive_->setText(QString::fromStdString(foundation::homeFolder().string()));
    auto* browseButton = ui::placeButton(picture, "cmdRef", QStringLiteral("参照..."), 7020, 1060, 1400, 460);

    cmdNext_ = ui::placeButton(this, "cmdNext", QStringLiteral("次へ"), 7080, 2280, 1560, 560);
    cmdEsc_ = ui::placeButton(this, "cmdESC", QStringLiteral("終了"), 120, 2280, 1560, 560);
    connect(browseButton, &QPushButton::clicked, this, &FRM_LN1START::browse);
    connect(cmdNext_, &QPushButton::clicked, this, &FRM_LN1START::next);
    connect(cmdEsc_, &QPushButton::clicked, this, [this] { giveUp(); });
    auto* keys = new ui::FunctionKeys(this, {});
    keys->setCancelButton(cmdEsc_);
}

FRM_LN1START::~FRM_LN1START() = default;

bool FRM_LN1START::load() {
    // The lock goes into the local folder, which runLauncher prepares before it creates this form.
    // The form keeps the lock until next() or giveUp() releases it.
    lock_ = menus::lockOnce(installer_.localFolder(), "LN1START", menus::kAlreadyRunningMessage);
    if (!lock_)
        return false;
    menus::centreForm(*this);
    return true;
}

void FRM_LN1START::browse() {
    const auto chosen =
        foundation::SP_ChooseFolder(this, "データを格納するフォルダ", drive_->text().toStdString());
    if (chosen)
        drive_->setText(QString::fromStdString(*chosen));
}

void FRM_LN1START::next() {
    const fs::path base = drive_->text().trimmed().toStdString();
    // The path is checked before the space, as free space means nothing for an unusable folder.
    // Either refusal returns with the form still open, so the user can correct the entry. Exactly
    // 300,000,000 free bytes are refused; one more is enough.
    if (const std::string problem = baseFolderProblem(base); !problem.empty()) {
        ui::showMessage(problem, ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    const SpaceCheck space = checkFreeSpace(freeSpaceOf(base));
    if (!space.ok) {
        ui::showMessage(space.message, ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    // Installation runs on this thread and blocks the event loop. The form is disabled first, so
    // that a second click handled by processPendingEvents cannot start it again, and the events
    // are processed so that the wait window can appear before the work begins.
    setEnabled(false);
    auto wait = std::make_unique<customers::SYORITYU>();
    wait->show();
    foundation::processPendingEvents();
    const InstallResult result = installer_.install(base);
    wait.reset();
    foundation::processPendingEvents();
    hide();
    // Released on success and failure alike, before the message or the next program. A failed
    // installation ends the process without removing what was already made; a later start can take
    // it up again.
    lock_->release();
    if (result.step != InstallStep::Done) {
        ui::showMessage(result.message, ui::Buttons::Ok, ui::Icon::Critical);
        process::endProcess(1);
    }
    foundation::SP_RunProgramAndEnd("TMVM000");
    // Reached only if the call above returns; the process then ends with status 1.
    process::endProcess(1);
}

void FRM_LN1START::giveUp() {
    hide();
    // Order matters here: both locks are let go and the run lock file is deleted before the
    // folders are tried, because a file left in TMV/LOCAL would keep that folder, and so TMV above
    // it, from being removed as empty.
    if (lock_)
        lock_->release();
    foundation::releaseSuiteLock();
    records::removeFile(installer_.localFolder() / foundation::kRunLockName);
    installer_.removeEmptyLauncherFolders();
    foundation::processPendingEvents();
    process::endProcess(0);
}

void FRM_LN1START::closeEvent(QCloseEvent* e) {
    // Qt keeps the window open when the event is ignored, so leaving goes through giveUp() or
    // next(), which release the lock.
    e->ignore();
}

int runLauncher(const std::function<void(FRM_LN1START&)>& afterShow) {
    foundation::processPendingEvents(2);
    // Static, because the form is handed the installer by reference and works with it from
    // handlers that run later in the event loop.
    static const Installer installer(process::programFolder(), foundation::homeFolder());
    if (!installer.isFirstRun()) {
        // Nothing is started while the suite runs here already.
        if (!suiteIdle(installer.localFolder()))
            process::endProcess(0);
        foundation::SP_RunProgramAndEnd("TMVM000");
        process::endProcess(1);
    }
    if (!installer.prepareLauncherFolders())
        process::endProcess(1);
    // The folders must be prepared before this check, which looks at the local folder. A suite
    // already running ends this start with status 0, while folders that could not be made give 1.
    if (!suiteIdle(installer.localFolder()))
        process::endProcess(0);
    auto* form = new FRM_LN1START(installer);
    return showAndRun(form, afterShow);
}

// ---- ln1iconCre -------------------------------------------------------------------------------

std::string shortcutOutcomeMessage(bool ok, const std::string& error) {
    if (ok)
        return "作成しました";
    return "ディスクトップにアイコンを作成できませんでした\n" + error;
}

FRM_ln1iconCre::FRM_ln1iconCre(QWidget* parent) : QWidget(parent) {
    ui::setUpFixedForm(*this, "FRM_ln1iconCre", QStringLiteral("(LN1START)"), 5280, 1320,
                       ui::screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));

    auto* icon = new QLabel(this);
    icon->setObjectName("Image1");
    icon->setPixmap(menus::birdPicture());
    icon->setGeometry(tw(120), tw(120), tw(480), tw(480));
    menus::placeLabel(this, "Label3", QStringLiteral("ディスクトップにアイコンを作成します。"),
                      ui::screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14.25), 720, 180);
    auto* make = ui::placeButton(this, "cmdNext", QStringLiteral("作成"), 3720, 780, 1440, 450);
    auto* esc = ui::placeButton(this, "cmdESC", QStringLiteral("キャンセル"), 120, 780, 1440, 450);
    connect(make, &QPushButton::clicked, this, [this] { create(); });
    connect(esc, &QPushButton::clicked, this, [this] { cancel(); });
    auto* keys = new ui::FunctionKeys(this, {});
    keys->setCancelButton(esc);
}

FRM_ln1iconCre::~FRM_ln1iconCre() = default;

bool FRM_ln1iconCre::load() {
    lock_ = menus::lockOnce(toolLockFolder(), "ln1iconCre", menus::kAlreadyRunningMessage);
    if (!lock_)
        return false;
    menus::centreForm(*this);
    return true;
}

void FRM_ln1iconCre::create() {
    const ShortcutResult made = createDesktopShortcut(process::programFolder());
    ui::showMessage(shortcutOutcomeMessage(made.ok, made.error), ui::Buttons::Ok,
                    made.ok ? ui::Icon::None : ui::Icon::Critical);
    hide();
    lock_->release();
    // The exit status repeats the outcome shown in the message, so a calling program can tell a
    // failed shortcut (1) from one made (0). Cancelling also gives 0.
    process::endProcess(made.ok ? 0 : 1);
}

void FRM_ln1iconCre::cancel() {
    hide();
    lock_->release();
    process::endProcess(0);
}

void FRM_ln1iconCre::closeEvent(QCloseEvent* e) {
    e->ignore();
}

int runShortcutTool(const std::function<void(FRM_ln1iconCre&)>& afterShow) {
    foundation::processPendingEvents(2);
    // No check for a first run or a running suite is made here; only the tool's own lock, taken in
    // load(), can stop it.
    auto* form = new FRM_ln1iconCre;
    return showAndRun(form, afterShow);
}

} // namespace tmv::launcher
