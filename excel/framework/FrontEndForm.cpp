/*
 * Keeps the output book's box and the folder its save dialog starts from. makeBookBox has to run
 * first, since showBook, browse and bookNameChecked use book_ without a null test.
 */
#include "excel/framework/FrontEndForm.h"

#include "excel/framework/XlsCommon.h"
#include "foundation/FileUtil.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

namespace tmv::excel {

FrontEndForm::FrontEndForm(QWidget* parent) : ExcelScreen(parent) {}

FrontEndForm::~FrontEndForm() = default;

ui::ImText* FrontEndForm::makeBookBox() {
    book_ = new ui::ImText(this);
    book_->setObjectName("txtOtFname");
    book_->SetMaxLength(255);
    book_->SetTag("INPUT");
    return book_;
}

void FrontEndForm::showBook(const std::string& book) {
    book_->SetText(QString::fromStdString(book));
    std::string name;
    // The name part is dropped; only the folder is kept for browse.
    foundation::SP_SplitPath(book, folder_, name);
}

void FrontEndForm::browse() { chooseBookInto(this, book_, folder_, "*.xlsx", true); }

bool FrontEndForm::bookNameChecked() {
    BookNameCheck name = checkXlsBookName(book_->Text().toStdString(), SP_GetSpecialFolder(5));
    // Written back before the result is tested, so a refused name is also shown as formed.
    book_->SetText(QString::fromStdString(name.text));
    if (name.ok) return true;
    book_->setFocus();
    ui::showMessage(name.message);
    return false;
}

} // namespace tmv::excel
