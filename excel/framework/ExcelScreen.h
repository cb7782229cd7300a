// What every screen of the spreadsheet programs (front ends and workbook
// tools) does alike: the information panels that a click on the form
// toggles, the hard-copy icon (its clicks come to this filter), and the
// window's close request ignored (Esc is the way out).
#pragma once
#include <QWidget>
#include <memory>
#include <string>

namespace tmv::menus {
class InfoPanels;
}

namespace tmv::ui {
class ImText;
}

namespace tmv::excel {

class ExcelScreen : public QWidget {
    Q_OBJECT
public:
    explicit ExcelScreen(QWidget* parent = nullptr);
    ~ExcelScreen() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<menus::InfoPanels> panels_;
};

// The file dialog of a book box: a save or an open dialog from `folder` with
// the name filter `filter`; the chosen book (".xlsx" added to a name without
// an extension) into `box`, its folder into `folder`. A cancel changes nothing.
void chooseBookInto(QWidget* parent, ui::ImText* box, std::string& folder, const char* filter, bool save);

} // namespace tmv::excel
