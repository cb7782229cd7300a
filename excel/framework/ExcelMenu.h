// The Excel output menu `TMVYM10`: the three front ends under "顧客分析",
// the four workbook tools under "補助処理", Esc back to the program that
// started it. It remembers the last item and the background picture in
// `TMVYM10.PRM` (the menus' state-file layout) and marks the last item when
// it comes back.
#pragma once
#include "menus/InstanceLock.h"
#include "menus/MenuForm.h"

#include <functional>
#include <memory>

class QLabel;

namespace tmv::menus {
class MenuBackground;
}

namespace tmv::excel {

inline constexpr const char* kExcelMenuCode = "TMVYM10";

class FRM_TMVYM101 : public menus::MenuForm {
    Q_OBJECT
public:
    explicit FRM_TMVYM101(QWidget* parent = nullptr);
    ~FRM_TMVYM101() override;
    bool load();
    void prepare(int item, int picture);
    int background() const { return picture_; }
    // A program item; returns only when the program could not be started.
    void chooseItem(const QString& code);
    void setBackground(int n);
    [[noreturn]] void leave() override;

private:
    void build();
    std::unique_ptr<menus::InstanceLock> lock_;
    menus::MenuBackground* background_ = nullptr;
    QLabel* shpEn_ = nullptr;
    int item_ = 0;
    int picture_ = 2;
};

// The start routine; `afterShow` (tests) runs once the form is shown.
int SP_ExcelMenuStart(const std::function<void(FRM_TMVYM101&)>& afterShow = {});

} // namespace tmv::excel
