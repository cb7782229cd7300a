// Screen pieces of the customer registration windows: the forms' colours,
// labels that put a value into a choice box when clicked, the notices of the
// output device and the debug mode, and the placement of a window when it is
// loaded. Twips, fonts and colours come from the shared form style.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include "platform/ui/FormStyle.h"

#include <memory>
#include <string>
#include <vector>

class QListWidget;

namespace tmv::customers {

using ui::placeButton;
using ui::screenFont;
using ui::setBackColor;
using ui::setForeColor;
using ui::setUpFixedForm;
using ui::tw;
using ui::vbColor;

inline const QColor kTitleBlue = vbColor(0x00754D0F);
inline const QColor kPaleYellow = vbColor(0x00C0FFFF);
inline const QColor kLabelGreen = vbColor(0x00008000);
// The back colour of a disabled entry box (the tool-tip background).
QColor disabledBoxColor();

// A label that reports a click (a left-button release over it).
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    ClickLabel(const char* name, const QString& text, QWidget* parent);
Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The output-device notice `pnlOUT` ("ﾌﾟﾘﾝﾀｰ出力先" over `lblOUT`) and the
// debug notice `pnlDEBUG` ("デバッグモード") of a main window.
class NoticePanels {
public:
    NoticePanels(QWidget& form, int outLeft, int outTop, int debugLeft, int debugTop);
    // As the settings ask: pnlOUT when the device is not "LPT" (lblOUT in
    // full-width letters), pnlDEBUG when the debug flag is 1.
    void apply(const std::string& device, int debugFlag);
    // A click on the window's background.
    void toggle();

private:
    QWidget* out_;
    QLabel* outLabel_;
    QLabel* debug_;
    std::string device_ = "LPT";
    int debugFlag_ = 0;
};

// A main window of the program: the notices `pnlOUT` and `pnlDEBUG`, which a
// click on the window's background toggles, and no close box (the window is
// left through its own buttons only).
class MainForm : public QWidget {
public:
    explicit MainForm(QWidget* parent = nullptr);
    ~MainForm() override;

    // The notices of the settings' output device and debug flag.
    void applyNotices(const std::string& device, int debugFlag);

protected:
    // Places the two notices (twips within the window).
    void makeNotices(int outLeft, int outTop, int debugLeft, int debugTop);
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<NoticePanels> panels_;
};

// Centres the window on the screen.
void centreOnScreen(QWidget& form);
// Centres the window, then applies the wide-screen placement of the settings.
void placeOnLoad(QWidget& form);
// A main window as a program first shows it: placed as above, captioned with
// the program's caption and showing the notices of the settings' output
// device and debug flag.
void prepareMainForm(MainForm& form);

// The lines of a plain list box, and a list box refilled with lines.
std::vector<std::string> listLines(const QListWidget* list);
void setListLines(QListWidget* list, const std::vector<std::string>& lines);

// True when the control is enabled and not hidden on its window (the window
// itself may be hidden).
bool usable(const QWidget* control);

} // namespace tmv::customers
