// The main menu `TMVM010`: the programs of the suite in groups, the timed
// sending's state every two seconds, six background pictures, and the gate
// of the data-maintenance menu.
#pragma once

#include "menus/InstanceLock.h"
#include "menus/MenuForm.h"
#include "menus/MenuState.h"

#include <QFont>
#include <QTimer>

#include <functional>
#include <memory>

namespace tmv::menus {

inline constexpr const char* kMainMenuCode = "TMVM010";

// The picture number a menu shows for a stored one: 1 to 6 as stored, any
// other value 2.
int shownPicture(int stored);

class FRM_TMVM0101 : public MenuForm {
    Q_OBJECT
public:
    // The items in the order of the form: code, caption, left, top, tab position.
    struct Item {
        const char* code;
        const char* caption;
        int left, top, tab;
    };
    static const std::vector<Item>& items();

    explicit FRM_TMVM0101(QWidget* parent = nullptr);
    ~FRM_TMVM0101() override;

    // The window set-up when the form loads: placement, the once-only check
    // (false: another main menu runs; the message is shown), caption, panels.
    bool load();
    // The rest of the start routine once the form has loaded: the picture and
    // the remembered item of the state file, the status display, the form
    // shown with the item marked, the status timer running.
    void prepare(const MenuStateRec& state);
    // `SP_SetMenuPicture`: the background of thumbnail n (0 and numbers
    // without a thumbnail become 2).
    void setMenuPicture(int n);
    int pictureNumber() const { return picture_; }
    int rememberedItem() const { return item_; }
    // `SP_ShowSendStatus` on the two labels.
    void showSendStatus();
    // Sizes what the form hides at start (the maker label, the guide, the
    // status column) once; prepare() has it run right after the form shows,
    // and whatever shows one of them earlier runs it first.
    void sizeHiddenParts();
    // Starts the timer of the status display.
    void startStatusTimer(int intervalMs = 2000);
    QTimer& statusTimer() { return timer_; }

    // A click on an item that starts a program. Returns only when the menu
    // stays (the program cannot be started, or the gate refused).
    void chooseItem(const QString& code);
    // Esc or "Esc:前画面": back to the program that started the menu. Never
    // returns.
    [[noreturn]] void leave() override;

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void build();
    // The right edge of the status column, from the error line's design
    // caption, and the status line placed with that caption. Once.
    void placeStatusColumn();
    // A status label in the right column of the menu, right-aligned at the
    // column's right edge, `top` pixels down: a text wider than the column is
    // set smaller (down to 8 points) and, wider still, wraps.
    void placeInStatusColumn(QLabel* label, const QString& text, const QFont& designFont, int top);

    std::unique_ptr<InstanceLock> lock_;
    QTimer timer_;
    QPixmap background_; // its tile (menuPictureTile), made at the first paint after a picture is chosen
    int picture_ = 2;
    int item_ = 0;
    QLabel* lblJs_ = nullptr;
    QLabel* lblER_ = nullptr;
    int statusRight_ = 0;
    QFont jsFont_, erFont_;
    QLabel* gaide_ = nullptr;
    QLabel* shpEn_ = nullptr;
    bool hiddenPartsSized_ = false;
};

// The start routine of `TMVM010`: start-up in mode "MN", the state file, the
// form; `afterShow` (tests) runs once the form is shown. Answers the exit
// code of the event loop.
int runMainMenu(const std::function<void(FRM_TMVM0101&)>& afterShow = {});

} // namespace tmv::menus
