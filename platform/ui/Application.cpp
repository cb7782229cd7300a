#include "platform/ui/Application.h"

#include "platform/ui/FocusFrame.h"

#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QString>
#include <QTranslator>
#include <QWidget>

#include <malloc.h>
#include <sys/stat.h>

namespace tmv::ui {

void installFontSubstitutions() {
    static const char* const pairs[][2] = {
        {"ＭＳ 明朝", "IPAMincho"},        {"ＭＳ Ｐ明朝", "IPAPMincho"},
        {"ＭＳ ゴシック", "IPAGothic"},    {"ＭＳ Ｐゴシック", "IPAPGothic"},
        {"MS Mincho", "IPAMincho"},        {"MS PMincho", "IPAPMincho"},
        {"MS Gothic", "IPAGothic"},        {"MS PGothic", "IPAPGothic"},
    };
    for (const auto& pair : pairs)
        QFont::insertSubstitution(QString::fromUtf8(pair[0]), QString::fromUtf8(pair[1]));
}

namespace {

class CloseAsEscape : public QObject {
public:
    explicit CloseAsEscape(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the window system's requests arrive as spontaneous close events.
        if (event->type() != QEvent::Close || !event->spontaneous() || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow())
            return false;
        event->ignore();
        // Posted, not sent: the window system's request returns first, and what
        // Esc starts (message boxes, the end of the program) runs from the
        // event loop as it does for a typed Esc.
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        QCoreApplication::postEvent(target,
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
        return true;
    }
};

// Enter (or the keypad's Enter) on a focused push button clicks it, in every
// window: Qt does so only for buttons of dialogs (auto-default buttons), and
// only the forms with a function-key bar did it for plain windows. Runs before
// the forms' own filters, which do the same; the key is taken so that a
// dialog's default button is not clicked as well. A key with Ctrl, Alt or
// Meta is left alone (shortcuts), and so is a disabled button.
class EnterClicksButtons : public QObject {
public:
    explicit EnterClicksButtons(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled())
            return false;
        key->accept();
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

} // namespace

void installEnterClicksButtons(QApplication& app) {
    static const char* const kName = "tmv-enter-clicks-buttons";
    if (app.findChild<QObject*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new EnterClicksButtons(&app);
    filter->setObjectName(QString::fromLatin1(kName));
    app.installEventFilter(filter);
}

void installCloseAsEscape(QApplication& app) {
    static const char* const kName = "tmv-close-as-escape";
    if (app.findChild<QObject*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new CloseAsEscape(&app);
    filter->setObjectName(QString::fromLatin1(kName));
    app.installEventFilter(filter);
}

bool installJapaneseTranslations(QCoreApplication& app) {
    static const char* const kName = "tmv-qtbase-ja";
    if (app.findChild<QTranslator*>(QString::fromLatin1(kName)))
        return true;
    auto* translator = new QTranslator(&app);
    translator->setObjectName(QString::fromLatin1(kName));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void setUpProgramApplication(QApplication& app, std::string_view programCode) {
    const QString code = QString::fromUtf8(programCode.data(), static_cast<qsizetype>(programCode.size()));
    app.setApplicationName(code);
    installJapaneseTranslations(app);
    installCloseAsEscape(app);
    installEnterClicksButtons(app);
    installFocusFrame(app);
    installFontSubstitutions();
    QFont font(QString::fromLatin1(kScreenFontFamily));
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
}

// A program of the suite runs one job and ends. By default the C library
// hands freed memory at the top of the heap back to the system as soon as
// 128 KiB of it are free, and serves blocks of 128 KiB or more from mappings
// of their own that it unmaps when they are freed: a job that takes and
// frees such memory again and again (a statement per block of keys, a zip
// entry after another) then has every page of it faulted in anew, each fault
// costing as much as copying a few pages (several times that on a virtual
// machine). Here 1 MiB stays at the top of the heap and blocks under 4 MiB
// come from the heap, reused as they are freed.
// Cost: at most 1 MiB more of the heap stays the program's after it was
// freed, and a block of up to 4 MiB freed amid the heap stays the program's
// until the blocks around it are freed too; neither raises the peak. The
// print devices raise the map and trim thresholds further before their first
// document (print/framework/KeisDevices.cpp), for the PDF writer's 16 MB
// buffer.
void keepFreedMemoryNear() {
#ifdef __GLIBC__
    mallopt(M_TOP_PAD, 1 << 20);
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
}

Application::Application(int& argc, char** argv, std::string_view programCode) : QApplication(argc, argv) {
    keepFreedMemoryNear();
    // What a program makes outside the suite's own writers (settings of the
    // user, lock files) is private too; the shared folders get their group
    // access from platform/records/Permissions.
    ::umask(077);
    setUpProgramApplication(*this, programCode);
}

} // namespace tmv::ui
