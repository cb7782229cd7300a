// The Qt application object of a program of the suite.
//
// Every program's main() creates one, named by its program code:
//     tmv::ui::Application app(argc, argv, "TMVM010");
// It sets the application name (the caption of message boxes without their
// own) and the suite's Japanese screen font, which the project's fontconfig
// file maps to the IPA fonts.
#pragma once

#include <QApplication>

#include <string_view>

namespace tmv::ui {

// The family of the suite's screen font.
inline constexpr const char* kScreenFontFamily = "IPAPGothic";

// Maps the Japanese Windows font names that screens and print layouts ask for
// (ＭＳ 明朝, ＭＳ Ｐゴシック, …) to the IPA fonts. The Application calls it; a
// test that makes its own QApplication may call it too.
void installFontSubstitutions();

// Names the application by the program code and sets the suite's screen font
// (with the substitutions above). The Application does it on its own; a test
// process, which has one application for every test, calls it itself.
void setUpProgramApplication(QApplication& app, std::string_view programCode);

class Application : public QApplication {
public:
    Application(int& argc, char** argv, std::string_view programCode);
};

} // namespace tmv::ui
