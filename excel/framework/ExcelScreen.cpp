/*
 * Gives the spreadsheet screens their common handling of clicks and close requests, and puts the
 * book chosen in a file dialog into a box. The panels and the icon belong to the derived screen,
 * which has to fill panels_ and install this object as the icon's event filter.
 */
#include "excel/framework/ExcelScreen.h"

#include "foundation/FileDialog.h"
#include "foundation/FileUtil.h"
#include "foundation/HardCopy.h"
#include "menus/MenuWidgets.h"
#include "platform/ui/ImText.h"

#include <QCloseEvent>
#include <QMouseEvent>

namespace tmv::excel {

ExcelScreen::ExcelScreen(QWidget* parent) : QWidget(parent) {}

// Defined here, where InfoPanels is a complete type, because unique_ptr needs that to delete it.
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

void chooseBookInto(QWidget* parent, ui::ImText* box, std::string& folder, const char* filter, bool save) {
    std::string chosenFolder, name, status;
    if (save) foundation::SP_SaveFileDialog(parent, folder, "", filter, "", chosenFolder, name, status);
    else foundation::SP_OpenFileDialog(parent, folder, "", filter, "", chosenFolder, name, status);
    if (status != "OK") return;
    std::string f2, base, ext;
    foundation::SP_SplitPathExt(name, f2, base, ext);
    // "list" becomes "list.xlsx"; "list.xls" stays as it is.
    if (ext.empty()) name += ".xlsx";
    folder = chosenFolder;
    box->SetText(QString::fromStdString(chosenFolder + name));
}

} // namespace tmv::excel
