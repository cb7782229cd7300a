/*
 * Shows the start screen, logs the user in and hands over to the main menu. runStartScreen loads
 * and shows the form, tidies up what earlier runs left, and enters the event loop. The menu button
 * goes straight to loginRoad, a click on the bird goes there after its fall, and an accepted login
 * continues in startMainMenu, which prepares the work database and starts the menu program. lock_
 * is taken in load and released just before another program is started.
 */
#include "launcher/StartScreen.h"

#include "foundation/AutoSendState.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/HardCopy.h"
#include "foundation/OpenDoc.h"
#include "foundation/RunLock.h"
#include "foundation/SysStartUp.h"
#include "launcher/WorkDbBuild.h"
#include "menus/MenuForm.h"
#include "menus/UserSettings.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace tmv::launcher {

using ui::tw;

namespace {

// Twips the bird falls at each of its 35 steps.
int birdFall(int step) {
    // The 35 steps add up to 10 x 50 + 10 x 100 + 15 x 200 = 4500 twips. Starting at 60, the bird
    // ends below the 3900 high picture and so out of sight.
    return step < 10 ? 50 : step < 20 ? 100 : 200;
}

} // namespace

// Busy and Failed have already been told to the user when this returns false, so a caller just has
// to stop.
bool suiteIdle(const std::filesystem::path& localDir) {
    const foundation::RunLockResult run = foundation::holdSuiteExclusive(localDir);
    switch (run.state) {
    case foundation::RunLockState::Held:
        return true;
    case foundation::RunLockState::Busy:
        ui::showMessage(menus::kAlreadyRunningMessage, ui::Buttons::Ok);
        return false;
    case foundation::RunLockState::Failed:
        ui::showMessage(run.message, ui::Buttons::Ok, ui::Icon::Critical);
        return false;
    }
    // Reached only by a state outside the three cases, which then counts as not idle.
    return false;
}

QString supportLinkText(const std::string& address) {
    return QString::fromStdString(address) + QStringLiteral("(サポート情報：最新版の取得へ）");
}

FRM_TMVM0001::FRM_TMVM0001(QWidget* parent) : QWidget(parent), login_(std::make_unique<FRM_PASSWORD>()) {
    const QFont mincho = ui::screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12);
    ui::setUpFixedForm(*this, "FRM_TMVM0001", QStringLiteral("(TMVM0001)"), 8835, 5025, mincho);

    auto* picture = new QLabel(this);
    picture->setObjectName("Picture1");
    picture->setGeometry(0, 0, width(), tw(3900));
    // The picture is requested at the label's size, so the geometry has to be set first.
    picture->setPixmap(menus::menuPicture(1, picture->size()));

    menus::placeLabel(picture, "Label1", QStringLiteral("お得意様連絡帳"), mincho, 720, 600);
    menus::placeLabel(picture, "Label2", QStringLiteral("タムヴ Ver1 へようこそ"),
                      ui::screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 18), 720, 1080);
    QFont linkFont = ui::screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 10);
    linkFont.setUnderline(true);
    link_ = menus::placeLabel(picture, "Label3", supportLinkText(menus::UserSettings::supportUrl()), linkFont,
                              720, 3000);
    link_->setCursor(Qt::PointingHandCursor);
    link_->setToolTip(QStringLiteral("最新版があるか定期的にチェックしてください。"));
    ui::setForeColor(link_, ui::vbColor(0x00C00000));
    // A QLabel has no clicked signal; clicks on the link and on the bird are caught in
    // eventFilter.
    link_->installEventFilter(this);
    menus::addHardCopyIcon(picture, this);

    // A child of the picture, so its positions count from the picture's corner and it is clipped
    // at the picture's edge.
    imgTori_ = new QLabel(picture);
    imgTori_->setObjectName("imgTori");
    imgTori_->setPixmap(menus::birdPicture());
    imgTori_->setGeometry(tw(8220), tw(60), tw(480), tw(480));
    imgTori_->setCursor(Qt::PointingHandCursor);
    imgTori_->installEventFilter(this);

    cmdMenu_ = ui::placeButton(this, "cmdTMVM000", QStringLiteral("メニューへ"), 6480, 4140, 2160, 660);
    cmdEsc_ = ui::placeButton(this, "cmdESC", QStringLiteral("終了"), 180, 4140, 1500, 660);
    connect(cmdMenu_, &QPushButton::clicked, this, [this] { loginRoad(); });
    connect(cmdEsc_, &QPushButton::clicked, this, [this] { exitScreen(); });
    auto* keys = new ui::FunctionKeys(this, {});
    keys->setCancelButton(cmdEsc_);

    // Single shot, with birdStep starting it again: the timer is not running while a step
    // processes pending events, so a step cannot be entered twice.
    birdTimer_.setSingleShot(true);
    connect(&birdTimer_, &QTimer::timeout, this, &FRM_TMVM0001::birdStep);
}

FRM_TMVM0001::~FRM_TMVM0001() = default;

bool FRM_TMVM0001::load() {
    // Refused while any program of the suite runs here (a menu that this
    // screen would take the return table from), not only a second start screen.
    if (!suiteIdle(foundation::Sys().paths.LocalDir))
        return false;
    // Kept in a member, because the lock has to last as long as the screen does and not just for
    // this check.
    lock_ =
        menus::lockOnce(foundation::Sys().paths.LocalDir, kStartScreenCode, menus::kAlreadyRunningMessage);
    if (!lock_)
        return false;
    menus::centreForm(*this);
    return true;
}

// A cancel ends silently and a refusal shows its text; both leave the start screen open for
// another try.
void FRM_TMVM0001::loginRoad() {
    const std::string answer = SP_LoginDialog(*login_, "WRT");
    if (answer == "CAN")
        return;
    if (answer != "OK") {
        ui::showMessage(answer, ui::Buttons::Ok);
        return;
    }
    startMainMenu("TMVM010");
}

// Each path through here ends in process::endProcess, with code 1 on failure. The steps depend on
// their order: master lock, work database, return entry, release of the locks, start of the menu.
void FRM_TMVM0001::startMainMenu(const std::string& code) {
    const auto& paths = foundation::Sys().paths;
    // The master is read (and a master of an earlier build upgraded): not
    // while a restore replaces it.
    auto masterLock = foundation::MasterDbLock::shared(paths.MasterDbPath);
    if (!masterLock) {
        ui::showMessage(foundation::masterLockFailureText(paths.MasterDbPath), ui::Buttons::Ok);
        process::endProcess(1);
    }
    WorkDbResult built = createWorkDb(paths.WorkDbPath, paths.MasterDbPath);
    // Runs only on a work database that was made; its result replaces the first one, so a single
    // test below reports either failure.
    if (built.ok)
        built = ensureMailErrorTable(paths.WorkDbPath, paths.MasterDbPath);
    if (!built.ok) {
        ui::showMessage(built.message, ui::Buttons::Ok);
        process::endProcess(1);
    }
    // The windows are hidden and the events processed before the hand-over, so the screen is gone
    // when the next program appears.
    login_->hide();
    hide();
    foundation::processPendingEvents();
    if (foundation::SP_WriteModori(kStartScreenCode, code) != "OK")
        process::endProcess(1);
    // Both locks are given up before the menu starts, so that it does not find them still held by
    // this process.
    lock_->release();
    masterLock.reset();
    foundation::SP_RunProgramAndEnd(code);
    process::endProcess(1);
}

// A click during the fall is ignored; it would otherwise set the count back to 0 with the bird
// halfway down.
void FRM_TMVM0001::dropBirdAndLogin() {
    if (birdFalling())
        return;
    birdSteps_ = 0;
    birdTimer_.start(birdStep_);
}

void FRM_TMVM0001::birdStep() {
    foundation::processPendingEvents();
    imgTori_->move(imgTori_->x(), imgTori_->y() + tw(birdFall(birdSteps_)));
    // The count is raised after the move, so birdFall sees 0 to 34 and the 35th call goes on to
    // the login.
    if (++birdSteps_ < 35) {
        birdTimer_.start(birdStep_);
        return;
    }
    // The count is reset and the bird put back before loginRoad, which blocks in the modal dialog.
    // After a cancel the bird stands at 1500, 100 and can be clicked again.
    birdSteps_ = -1;
    imgTori_->move(tw(1500), tw(100));
    loginRoad();
}

// Without an exit program set, the process simply ends with code 0. With one, lock_ is released
// first, as in startMainMenu.
void FRM_TMVM0001::exitScreen() {
    login_->hide();
    hide();
    foundation::processPendingEvents();
    const std::string exitProgram = foundation::Sys().settings.exitProgram;
    if (!exitProgram.empty()) {
        lock_->release();
        foundation::SP_RunProgramAndEnd(exitProgram);
    }
    process::endProcess(0);
}

void FRM_TMVM0001::openSupportPage() {
    const std::string address = menus::UserSettings::supportUrl();
    if (address.empty()) {
        ui::showMessage("サポート情報のアドレスが設定されていません", ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    foundation::SP_ShellExecOpen(this, address, "", "");
}

// Closing the window is refused, so the way out is the 終了 button or Esc, which both run
// exitScreen.
void FRM_TMVM0001::closeEvent(QCloseEvent* e) {
    e->ignore();
}

bool FRM_TMVM0001::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (watched == imgTori_) {
            dropBirdAndLogin();
            return true;
        }
        if (watched == link_) {
            openSupportPage();
            return true;
        }
        // The hard copy icon is known by its object name, since the constructor keeps no pointer
        // to it. Other events, and clicks with other buttons, go on to QWidget.
        if (watched->objectName() == "imgHDCopy") {
            foundation::SP_HardCopyForm(this);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// The INI folder has no path of its own in SysDataPaths and is built from SystemDir, which must
// therefore end with a separator.
void removeStaleTemporaries(const foundation::SysDataPaths& paths) {
    for (const std::string& folder :
         {paths.LocalDir, paths.ZipDir, paths.SystemDir, paths.DataDir, paths.DmfrDir, paths.DmdtDir, paths.ElfrDir,
          paths.EldtDir, paths.ElhbDir, paths.TmplDir, paths.ElogDir, paths.SystemDir + "INI/"})
        records::removeStaleTemporaries(folder);
}

// The clean-up waits until load has succeeded: before that another program of the suite might be
// running, and its temporaries, run mark or return table could still be in use. A refused start
// ends with code 0, since load has dealt with the message. afterShow runs before the event loop,
// on a form that is already visible.
int runStartScreen(const std::function<void(FRM_TMVM0001&)>& afterShow) {
    menus::startUpInMenuMode();
    auto* form = new FRM_TMVM0001;
    if (!form->load()) {
        delete form;
        process::endProcess(0);
    }
    form->show();
    foundation::processPendingEvents();
    removeStaleTemporaries(foundation::Sys().paths);
    foundation::clearStaleRunMark(foundation::Sys().paths.LocalDir);
    foundation::SP_ResetModori();
    menus::UserSettings::saveRunPath(process::programFolder());
    if (afterShow)
        afterShow(*form);
    return QApplication::exec();
}

} // namespace tmv::launcher
