#include "platform/ui/Application.h"

#include <QFont>
#include <QString>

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

void setUpProgramApplication(QApplication& app, std::string_view programCode) {
    const QString code = QString::fromUtf8(programCode.data(), static_cast<qsizetype>(programCode.size()));
    app.setApplicationName(code);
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
