/*
 * Words the messages for printing into files, from the print-to-file setting and the engine's list
 * of written files. A mark is simply the length of that list, so it must be taken before the print
 * starts.
 */
#include "print/framework/PrintedFiles.h"

#include "print/framework/KeisEngine.h"
#include "print/framework/PrinterSettings.h"

#include <filesystem>

namespace tmv::print {

std::string printerShownText(const std::string& printer) {
    const std::string setting = printToFileSetting();
    if (setting.empty())
        return printer;
    const std::filesystem::path base(setting);
    // Follows the naming of numberedPrintFile: both "out.pdf" and plain "out" are shown as
    // "out-NNN.pdf".
    const std::string ext = base.has_extension() ? base.extension().string() : std::string(".pdf");
    return "PDFファイルに出力（" + base.stem().string() + "-NNN" + ext + "）";
}

std::string printFileFolder() {
    const std::string setting = printToFileSetting();
    return setting.empty() ? std::string() : std::filesystem::path(setting).parent_path().string();
}

std::string printedFilesText(const std::vector<std::string>& files) {
    if (files.empty())
        return {};
    const std::filesystem::path first(files.front()), last(files.back());
    std::string text = "印刷はファイルに出力しました。\n出力先：" + first.parent_path().string() + "\n" +
                       first.filename().string();
    if (files.size() > 1)
        text += " ～ " + last.filename().string();
    return text;
}

std::size_t printedFilesMark() {
    return engine().printedFiles().size();
}

// With a mark of 2 and five files now listed, the entries at index 2 to 4 are reported.
std::string printedFilesTextSince(std::size_t mark) {
    const std::vector<std::string>& files = engine().printedFiles();
    if (files.size() <= mark)
        return {};
    return printedFilesText(std::vector<std::string>(files.begin() + static_cast<std::ptrdiff_t>(mark), files.end()));
}

} // namespace tmv::print
