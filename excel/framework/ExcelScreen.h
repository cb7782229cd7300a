// What every screen of the spreadsheet programs (front ends and workbook
// tools) does alike: the information panels that a click on the form
// toggles, the hard-copy icon (its clicks come to this filter), and the
// window's close request ignored (Esc is the way out).
#pragma once
#include <QWidget>
#include <memory>

namespace tmv::menus {
class InfoPanels;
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

} // namespace tmv::excel
