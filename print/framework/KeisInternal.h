// What the files of the ruled-line engine share (KeisEngine.cpp: the entry
// and the commands; KeisDrawing.cpp: items on the page and fonts;
// KeisReplay.cpp: the replay of recorded calls and the preview's
// operations; KeisDevices.cpp: printer, PDF file, preview, progress window
// and text file). Internal to the print framework.
#pragma once

#include <QString>

#include <string>

namespace tmv::print::keis {

// The text without leading and trailing half-width blanks.
std::string trimBlanks(std::string s);

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Whether a job can print: the print-to-file setting names a file, or the
// print system has a printer.
bool printerAvailable();

// Lets the windows paint (nothing without an application).
void processEvents();

} // namespace tmv::print::keis
