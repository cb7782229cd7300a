// What the forms of the three menus share: a fixed window without control
// box, the hard-copy icon, the output-device and debug panels, Esc (and a
// click on "Esc:前画面") to leave, a click on the background to toggle the
// panels, and no closing through the window manager.
#pragma once

#include "menus/MenuWidgets.h"

#include <QWidget>

#include <memory>

namespace tmv::menus {

// The refusal of a second instance of a menu.
inline constexpr const char* kMenuRunningMessage = "システムは、すでに起動されています";

class MenuForm : public QWidget {
    Q_OBJECT
public:
    MenuForm(const char* name, const QString& caption, int widthTwips, QWidget* parent = nullptr);
    ~MenuForm() override;

    // The window set-up of the load step after the once-only check: the
    // caption with the logged-in user, the panels as the settings ask.
    void setUpWindow();
    // Leaves the menu for the program that started it. Never returns.
    [[noreturn]] virtual void leave() = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    std::unique_ptr<StatusPanels> panels_;
};

// The first steps of the start routine of the start screen and the menus:
// pending window events twice, program mode "MN", the start-up.
void startUpInMenuMode();

} // namespace tmv::menus
