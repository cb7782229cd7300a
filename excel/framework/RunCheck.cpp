/*
 * Asks the user what to do when the book to be written is open elsewhere, and answers with a code
 * for the way the check ended. SP_XlsRunCheck loops over hooks that look at the lock, ask, tell
 * and end a converter; runCheckDialogHooks supplies the asking through Frm_excel2jyu and the
 * telling through a message box. A choice to go on is not taken as proof that the book is closed:
 * the lock is looked at again after it.
 */
#include "excel/framework/RunCheck.h"

#include "foundation/Focus.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/MessageBox.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

namespace tmv::excel {

namespace fs = std::filesystem;

// ---- the dialog ----------------------------------------------------------------------

Frm_excel2jyu::Frm_excel2jyu(QWidget* parent) : QDialog(parent) {
    setObjectName("Frm_excel2jyu");
    setWindowTitle(QStringLiteral("ＥＸＣＥＬ２重起動"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(ui::screenFont(QStringLiteral("ＭＳ ゴシック"), 12));
    setModal(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(ui::tw(360), ui::tw(240), ui::tw(360), ui::tw(240));
    auto label = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        root->addWidget(l);
        return l;
    };
    label("Label1", QStringLiteral("Excelが起動しています。"));
    label("Label2", QStringLiteral("この処理はExcelが起動している場合は行えません。"));
    lblBook = label("lblBook", QString());
    lblBook->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui::setForeColor(label("Label3", QStringLiteral("Excelを終了させてください。")), ui::vbColor(0x00FF0000));
    root->addSpacing(ui::tw(120));
    ui::setForeColor(label("Label4", QStringLiteral("処理の選択")), ui::vbColor(0x00000080));
    auto option = [&](const char* name, const QString& text) {
        auto* o = new QRadioButton(text, this);
        o->setObjectName(name);
        root->addWidget(o);
        return o;
    };
    optTyudan = option("optTyudan", QStringLiteral("処理を中断する"));
    optZokkou = option("optZokkou", QStringLiteral("Excelを終了したので、処理を続行する。"));
    optAutoQuit = option("optAutoQuit", QStringLiteral("Excelを自動終了させて、処理を続行する。"));
    optAutoQuit->setChecked(true);
    root->addSpacing(ui::tw(120));
    cmdF12 = new QPushButton(QStringLiteral("選択した処理を行う"), this);
    cmdF12->setObjectName("cmdF12");
    // Otherwise a button in a QDialog is auto-default, and Enter would carry out the selected
    // choice.
    cmdF12->setAutoDefault(false);
    root->addWidget(cmdF12, 0, Qt::AlignHCenter);
    connect(cmdF12, &QPushButton::clicked, this, [this] { accept(); });
    adjustSize();
    setFixedSize(sizeHint());
    if (auto* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
    foundation::SP_PlaceFormWideScreen(this, "HIDA");
}

// Has to run before each exec: the constructor fixed the size with an empty name, and the same
// dialog is used again.
void Frm_excel2jyu::setBook(const std::string& book) {
    lblBook->setText(QString::fromStdString(book));
    // the size follows the book's name: free it, lay out again, fix it
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    layout()->activate();
    setFixedSize(sizeHint());
}

RunChoice Frm_excel2jyu::choice() const {
    if (optTyudan->isChecked()) return RunChoice::Stop;
    if (optZokkou->isChecked()) return RunChoice::Closed;
    return RunChoice::AutoQuit;
}

void Frm_excel2jyu::closeEvent(QCloseEvent* event) { event->ignore(); }

void Frm_excel2jyu::keyPressEvent(QKeyEvent* event) {
    // QDialog would close on Esc as a rejection, but choice() reads only the radio buttons, so the
    // selected one would be carried out.
    if (event->key() == Qt::Key_Escape) return;
    if (event->key() == Qt::Key_F12) {
        ui::pressAsKey(cmdF12);
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- the check -----------------------------------------------------------------------

std::string closeItThereText(const fs::path& book, const BookLockCheck& lock) {
    // Stays empty unless the lock was parsed and names a host; a user without a host is not shown.
    // Host PC1 with no user gives "（パソコン: PC1）".
    std::string who;
    if (lock.lock.parsed && !lock.lock.host.empty())
        who = "（パソコン: " + lock.lock.host + (lock.lock.user.empty() ? "" : "　使用者: " + lock.lock.user) + "）\n";
    return "このブックは表計算ソフトで開かれているため、自動では終了できません。\n" + book.string() + "\n" + who +
           "ブックを開いている表計算ソフトでブックを閉じてから、もう一度選択してください。";
}

// A state other than Live counts as free and brings no dialog. For example, with a live lock the
// user picks Closed too early: the message comes, then the dialog again. Once the book is really
// closed, picking Closed returns kRunCheckClosed.
std::int16_t SP_XlsRunCheck(const fs::path& book, const RunCheckHooks& h) {
    if (h.check(book).state != LockState::Live) return kRunCheckFree;
    RunChoice choice = h.choose(book);
    for (int pass = 0; pass < 1000; ++pass) {
        if (choice == RunChoice::Stop) return kRunCheckStopped;
        if (choice == RunChoice::Closed) {
            if (h.check(book).state != LockState::Live) return kRunCheckClosed;
            h.message("Excel はまだ起動しています");
        } else {
            // Read afresh, since the holder may have changed or let go while the dialog was open.
            // This one reading also decides whose lock it is and goes on to endConverter.
            const BookLockCheck lock = h.check(book);
            if (lock.state != LockState::Live) return kRunCheckEnded;
            if (lock.ownConverter()) {
                // A successful end is not enough; the lock must also be gone. If either fails, the
                // check ends here and the user is not asked again.
                if (h.endConverter(lock) && h.check(book).state != LockState::Live) return kRunCheckEnded;
                h.message("EXCELが終了できません");
                return kRunCheckFailed;
            }
            h.message(closeItThereText(book, lock));
        }
        choice = h.choose(book);
    }
    return kRunCheckFree;
}

RunCheckHooks runCheckDialogHooks() {
    RunCheckHooks h;
    // one dialog for the whole check: a choice made stays selected when it comes again
    auto dialog = std::make_shared<std::unique_ptr<Frm_excel2jyu>>();
    // std::function needs a callable that can be copied, which a captured unique_ptr would
    // prevent. The shared_ptr around it also makes copies of the hook share one dialog.
    h.choose = [dialog](const fs::path& book) {
#if TMV_TEST_HOOKS
        if (const char* script = std::getenv("TMV_TEST_RUNCHECK")) {
            // Each call uses up one word, and the position lasts for the whole process. With
            // "optZokkou,optAutoQuit" the first call answers Closed, the second AutoQuit and the
            // third, past the end, Stop.
            static std::size_t next = 0;
            const QStringList words = QString::fromUtf8(script).split(',');
            const QString word = next < static_cast<std::size_t>(words.size()) ? words[static_cast<int>(next)] : "";
            ++next;
            return word == "optZokkou" ? RunChoice::Closed : word == "optAutoQuit" ? RunChoice::AutoQuit
                                                                                   : RunChoice::Stop;
        }
#endif
        if (!*dialog) *dialog = std::make_unique<Frm_excel2jyu>();
        (*dialog)->setBook(book.string());
        (*dialog)->exec();
        return (*dialog)->choice();
    };
    h.message = [](const std::string& text) { ui::showMessage(text, ui::Buttons::Ok, ui::Icon::Exclamation); };
    return h;
}

std::int16_t SP_XlsRunCheck(const fs::path& book) { return SP_XlsRunCheck(book, runCheckDialogHooks()); }

} // namespace tmv::excel
