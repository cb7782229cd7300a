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

// Loads Qt's own Japanese texts (qtbase_ja from Qt's translations folder, the
// package qt6-translations-l10n) so that the standard buttons and dialogs
// read はい/いいえ/キャンセル and the file dialog is in Japanese. Answers false
// when the file is missing or unreadable: the texts then stay in English,
// nothing else changes. Loading twice does nothing more.
bool installJapaneseTranslations(QCoreApplication& app);

// Makes the close request of the window system (the title bar's close button,
// Alt+F4, the task bar) act as the Esc key on every window of the process: the
// request is refused and Esc is pressed in the window instead, so a window
// closes only through its own road out (its cancel button, its leave check,
// the return to the calling program) and never leaves a program running
// without a window. Windows that do nothing on Esc (wait windows) stay.
// Closes made by the program itself (QWidget::close) pass unchanged.
// Installing twice does nothing more.
void installCloseAsEscape(QApplication& app);

// Makes Enter on a focused push button click it in every window of the
// process, as Space does (Qt does it only in dialogs). Installing twice does
// nothing more.
void installEnterClicksButtons(QApplication& app);

// Names the application by the program code, loads the Japanese texts of Qt's
// dialogs, makes close requests act as Esc and Enter click a focused button,
// draws a clearly visible focus frame (FocusFrame.h), and sets the suite's screen font (with the substitutions above). The Application does it on its own; a test
// process, which has one application for every test, calls it itself.
void setUpProgramApplication(QApplication& app, std::string_view programCode);

// Keeps memory the program frees near for its next allocations: 1 MiB stays
// at the top of the heap, and blocks under 4 MiB come from the heap instead
// of mappings of their own that are unmapped when freed, so a job that takes
// and frees such blocks again and again does not fault their pages in anew.
// The Application does it; only glibc is told.
void keepFreedMemoryNear();

class Application : public QApplication {
public:
    Application(int& argc, char** argv, std::string_view programCode);
};

} // namespace tmv::ui
