/*
 * Shows the progress of a running job in one window per process and turns a confirmed cancel into
 * the cancel word. The work calls one of the tick functions from its loop; a tick that is due
 * writes the counter and the bar and then runs pending events, which is where a click on the
 * button or Esc reaches askCancel. Nothing here stops the work: its loop has to test the word
 * itself. The window, the tick counter and the pacer are statics shared by the whole process.
 */
#include "excel/framework/ExcelRunForm.h"

#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tmv::excel {

namespace {
Frm_excelRun*& formSlot() {
    static Frm_excelRun* form = nullptr;
    return form;
}
ProgressTicker& ticker() {
    static ProgressTicker t;
    return t;
}
} // namespace

// The flags give a title bar without a close button; the window goes away through
// unloadExcelRunForm.
Frm_excelRun::Frm_excelRun(bool withCancel, QWidget* parent) : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("Frm_excelRun");
    setWindowTitle("経過表示");
    auto* layout = new QVBoxLayout(this);
    if (withCancel) {
        auto* top = new QHBoxLayout;
        top->addStretch();
        Command1 = new QPushButton("中断", this);
        Command1->setObjectName("Command1");
        top->addWidget(Command1);
        layout->addLayout(top);
        connect(Command1, &QPushButton::clicked, this, [this] { askCancel(); });
    }
    auto label = [&](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(360);
        layout->addWidget(l);
        return l;
    };
    lblKey1 = label("lblKey1");
    lblKey2 = label("lblKey2");
    lblKey3 = label("lblKey3");
    auto* row = new QHBoxLayout;
    proBAR = new QProgressBar(this);
    proBAR->setObjectName("proBAR");
    proBAR->setRange(0, 100);
    lblKen1 = new QLabel(this);
    lblKen1->setObjectName("lblKen1");
    lblKen1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblKen1->setMinimumWidth(130);
    row->addWidget(proBAR, 1);
    row->addWidget(lblKen1);
    layout->addLayout(row);
    adjustSize();
    if (auto* screen = QGuiApplication::primaryScreen()) {
        QRect r = screen->availableGeometry();
        move(r.center() - rect().center());
    }
}

// Runs from inside processEvents when a tick lets the click through, so the work waits while the
// question is open. No leaves the cancel word as it was.
void Frm_excelRun::askCancel() {
    if (ui::showMessage("処理を中断してもよろしいですか？", ui::Buttons::YesNo, ui::Icon::Question) == ui::Answer::Yes)
        XlsCancelFlag() = "CAN";
}

void Frm_excelRun::closeEvent(QCloseEvent* event) { event->ignore(); }

void Frm_excelRun::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && Command1 && Command1->isVisible()) {
        event->accept();
        askCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

// withCancel counts only when the window is made; while one exists it is returned as it is, with
// or without the button.
Frm_excelRun& excelRunForm(bool withCancel) {
    if (!formSlot()) formSlot() = new Frm_excelRun(withCancel);
    return *formSlot();
}

void unloadExcelRunForm() {
    delete formSlot();
    formSlot() = nullptr;
}

namespace {
void showRunProgress(std::int32_t done, std::int32_t total) {
    if (Frm_excelRun* form = formSlot()) {
        form->lblKen1->setText(QString::fromStdString(ProgressTicker::counterText(done, total)));
        // A negative bar value leaves the bar where it stands.
        if (int v = ProgressTicker::barValue(done, total); v >= 0) form->proBAR->setValue(v);
    }
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}
} // namespace

void SP_XlsProgressTickPaced(std::int32_t done, std::int32_t total) {
    static ProgressPacer pacer(std::chrono::milliseconds(200));
    if (pacer.due() || done == total) showRunProgress(done, total);
}

void SP_XlsProgressTick(std::int32_t done, std::int32_t total, std::int32_t every) {
    // Calls are counted, not the items done. A skipped call runs no events either, so a large
    // `every` delays the answer to "中断".
    if (!ticker().count(every)) return;
    showRunProgress(done, total);
}

} // namespace tmv::excel
