// The words a printing screen uses when printing goes to PDF files (the
// print-to-file setting) instead of a printer: what it shows where the
// printer is named, and what it tells at the end about the files written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tmv::print {

// Where the printer is shown: "PDFファイルに出力（<stem>-NNN<ext>）" when the
// print-to-file setting is on, else the printer's name as given.
std::string printerShownText(const std::string& printer);
// The folder of the print-to-file setting, for a tooltip; "" when it is off.
std::string printFileFolder();

// "印刷はファイルに出力しました。" with the folder and the first and last file
// written (oldest first); "" when there is none.
std::string printedFilesText(const std::vector<std::string>& files);

// A print that may go into PDF files takes the mark before it starts and
// tells the user afterwards: the words above for the files the print engine
// wrote since the mark ("" when it wrote none, as for a printer).
std::size_t printedFilesMark();
std::string printedFilesTextSince(std::size_t mark);

} // namespace tmv::print
