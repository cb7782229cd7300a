#include "platform/ui/Application.h"

#include <QFont>
#include <QString>

namespace tmv::ui {

Application::Application(int& argc, char** argv, std::string_view programCode) : QApplication(argc, argv) {
    const QString code = QString::fromUtf8(programCode.data(), static_cast<qsizetype>(programCode.size()));
    setApplicationName(code);
    QFont font(QString::fromLatin1(kScreenFontFamily));
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
}

} // namespace tmv::ui
