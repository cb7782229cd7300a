#include "excel/framework/ExcelScreen.h"

#include "foundation/HardCopy.h"
#include "menus/MenuWidgets.h"

#include <QCloseEvent>
#include <QMouseEvent>

namespace tmv::excel {

ExcelScreen::ExcelScreen(QWidget* parent) : QWidget(parent) {}

ExcelScreen::~ExcelScreen() = default;

void ExcelScreen::closeEvent(QCloseEvent* e) { e->ignore(); }

void ExcelScreen::mousePressEvent(QMouseEvent* e) {
    if (panels_) panels_->toggle();
    QWidget::mousePressEvent(e);
}

bool ExcelScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == "imgHDCopy") {
        foundation::SP_HardCopyForm(this);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tmv::excel
