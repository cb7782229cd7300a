// The progress window of the spreadsheet programs, "経過表示": title,
// sub-title and detail lines, a counter and a bar, and the button "中断"
// that asks "処理を中断してもよろしいですか？" and, on Yes, sets the cancel word
// "CAN" (XlsCancelFlag). The work stops only where its loop next tests the
// word (between rows), so a cancel never leaves half a row.
#pragma once
#include "excel/framework/XlsCommon.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tmv::excel {

class Frm_excelRun : public QWidget {
    Q_OBJECT
public:
    // withCancel false: the version without the button (the user cannot stop).
    explicit Frm_excelRun(bool withCancel = true, QWidget* parent = nullptr);

    QLabel* lblKey1;
    QLabel* lblKey2;
    QLabel* lblKey3;
    QLabel* lblKen1;
    QProgressBar* proBAR;
    QPushButton* Command1 = nullptr;

    // The Click of "中断".
    void askCancel();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc acts as "中断" on the version with the button.
    void keyPressEvent(QKeyEvent* event) override;
};

// The window of this process (made on first use; nullptr after unload).
Frm_excelRun& excelRunForm(bool withCancel = true);
void unloadExcelRunForm();

// Counts a call and, on every `every`-th, shows done/total on the window and
// lets pending events run (where a click on "中断" is handled).
void SP_XlsProgressTick(std::int32_t done, std::int32_t total, std::int32_t every);
// The same for a tick on every item of a long, fast run: the window shows
// done/total and lets pending events run at most about five times a second,
// and always on the last item (done == total), so that it ends on the full
// count.
void SP_XlsProgressTickPaced(std::int32_t done, std::int32_t total);

} // namespace tmv::excel
