// The frame of the spreadsheet front ends' screens (the DM / mail analysis
// and the customer contents): the output book box "txtOtFname" with F9 (a
// save dialog from the folder of the remembered book; a name without an
// extension gets ".xlsx") and its check at F12 (checkXlsBookName: the box
// shows the formed name; a refusal is said and the box takes the focus), on
// the frame of every spreadsheet screen (ExcelScreen.h).
#pragma once
#include "excel/framework/ExcelScreen.h"

#include <string>

namespace tmv::ui {
class ImText;
}

namespace tmv::excel {

class FrontEndForm : public ExcelScreen {
    Q_OBJECT
public:
    explicit FrontEndForm(QWidget* parent = nullptr);
    ~FrontEndForm() override;

    void browse(); // F9

protected:
    // The book box (255 bytes), made once by the screen that places it.
    ui::ImText* makeBookBox();
    // The remembered book: into the box, its folder for F9.
    void showBook(const std::string& book);
    // The check of F12; false after the message.
    bool bookNameChecked();

    ui::ImText* book_ = nullptr;

private:
    std::string folder_;
};

} // namespace tmv::excel
