#include "platform/ui/Application.h"

#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>
#include <QWidget>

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

} // namespace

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
    installFontSubstitutions();
    QFont font(QString::fromLatin1(kScreenFontFamily));
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
}

Application::Application(int& argc, char** argv, std::string_view programCode) : QApplication(argc, argv) {
    // What a program makes outside the suite's own writers (settings of the
    // user, lock files) is private too; the shared folders get their group
    // access from platform/records/Permissions.
    ::umask(077);
    setUpProgramApplication(*this, programCode);
}

} // namespace tmv::ui
