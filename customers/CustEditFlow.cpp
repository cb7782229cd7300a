// The postal-code look-up of the edit screen and its enlarged history windows.
#include "customers/Registration.h"
#include "customers/ZipDict.h"
#include "foundation/Focus.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>

namespace tmv::customers {
void CustRegistration::SP_ZipToAddress(std::string_view mode) {
    FRM_TMVA0102& edit = editForm();
    const std::string code = edit.txtKhZIP1->Text().toStdString() + edit.txtKhZIP2->Text().toStdString();
    if (foundation::plainTrim(code).empty()) {
        ui::showMessage("指定してください", ui::Buttons::Ok, ui::Icon::Critical);
        foundation::SP_SafeSetFocus(edit.txtKhZIP1);
        return;
    }
    std::string result;
    SP_ZipLookup(zipDictionaryFolder(foundation::Sys().paths.ZipDir, foundation::Sys().programFolder), code,
                 result);
    if (result == "CAN") {
        foundation::SP_SafeSetFocus(edit.txtKhZIP1);
        return;
    }
    if (result != "OK") {
        ui::showMessage("該当の郵便番号はありません", ui::Buttons::Ok, ui::Icon::Exclamation);
        foundation::SP_SafeSetFocus(edit.txtKhZIP1);
        return;
    }
    const ZipEntry& chosen = ZipChosen();
    edit.txtKhZIP1->SetText(QString::fromStdString(charsOf(chosen.code, 0, 3)));
    edit.txtKhZIP2->SetText(QString::fromStdString(charsOf(chosen.code, 3, 4)));
    const std::string address = zipAddress(chosen, mode == "SET");

    // The address goes in as typed text would (the boxes' checks apply) and
    // replaces both lines it may take: a second line left from the address
    // before would run on after the new one.
    const std::size_t limit = static_cast<std::size_t>(edit.txtKhADD1->MaxLength() / 2);
    ui::ImText* target = edit.txtKhADD1;
    if (charCount(address) < limit) {
        edit.txtKhADD1->PutText(QString::fromStdString(address));
        edit.txtKhADD2->SetText(QString());
    } else {
        edit.txtKhADD1->PutText(QString::fromStdString(charsOf(address, 0, limit)));
        edit.txtKhADD2->PutText(QString::fromStdString(charsOf(address, limit)));
        target = edit.txtKhADD2;
    }
    foundation::SP_FocusAtTextEnd(target);
}

void CustRegistration::SP_ShowBigDmHist() {
    if (!bigDm_)
        bigDm_ = new FRM_TMVA0104(&editForm());
    bigDm_->setLines(editForm().dmLines());
    bigDm_->show();
}

void CustRegistration::SP_ShowBigMailHist() {
    if (!bigMail_)
        bigMail_ = new FRM_TMVA0105(&editForm());
    bigMail_->setLines(editForm().mailLines());
    bigMail_->show();
}

} // namespace tmv::customers
