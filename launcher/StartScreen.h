// The start screen `TMVM000`: greeting, login, the rebuild of the work
// database and the hand-over to the main menu.
#pragma once

#include "foundation/SysStartUp.h"
#include "launcher/LoginDialog.h"
#include "menus/InstanceLock.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace tmv::launcher {

inline constexpr const char* kStartScreenCode = "TMVM000";

class FRM_TMVM0001 : public QWidget {
    Q_OBJECT
public:
    explicit FRM_TMVM0001(QWidget* parent = nullptr);
    ~FRM_TMVM0001() override;

    // The load step: the once-only check (false: another start screen runs;
    // the message is shown), centring and placement.
    bool load();

    FRM_PASSWORD& loginForm() { return *login_; }
    QLabel* bird() const { return imgTori_; }
    // Milliseconds between the steps of the falling bird (tests use 0).
    void setBirdStepInterval(int ms) { birdStep_ = ms; }

    // "メニューへ" and the end of the bird's fall.
    void loginRoad();
    // A click on the bird: the fall, then the login road.
    void dropBirdAndLogin();
    bool birdFalling() const { return birdSteps_ >= 0; }
    // "終了" or Esc. Never returns.
    [[noreturn]] void exitScreen();
    // The support link.
    void openSupportPage();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void birdStep();
    [[noreturn]] void startMainMenu(const std::string& code);

    std::unique_ptr<menus::InstanceLock> lock_;
    std::unique_ptr<FRM_PASSWORD> login_;
    QLabel* imgTori_ = nullptr;
    QLabel* link_ = nullptr;
    QPushButton* cmdMenu_ = nullptr;
    QPushButton* cmdEsc_ = nullptr;
    QTimer birdTimer_;
    int birdStep_ = 50;
    int birdSteps_ = -1;
};

// Takes the suite's run lock exclusively: true when no program of the suite
// runs for this user here; otherwise false after "すでに起動されています" (or,
// when the lock file cannot be made, the folder and the reason).
bool suiteIdle(const std::filesystem::path& localDir);

// The start screen's sweep at each start: the temporary files of atomic
// writes (".<name>.XXXXXX") that an interrupted program left in the local
// folder and the folders of the system folder, once nobody writes them (see
// records::removeStaleTemporaries).
void removeStaleTemporaries(const foundation::SysDataPaths& paths);

// The support link's text: the address followed by "(サポート情報：最新版の取得へ）".
QString supportLinkText(const std::string& address);

// The start routine of `TMVM000`; `afterShow` (tests) runs once the form is
// shown. Answers the exit code of the event loop.
int runStartScreen(const std::function<void(FRM_TMVM0001&)>& afterShow = {});

} // namespace tmv::launcher
