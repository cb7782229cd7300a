// Which printer a program prints on, and where a print to file goes.
//
// The installed printers are read through a small catalogue (the system's
// printers through Qt; tests give their own list). The printer a user chose
// is kept per user in the suite's settings file ($XDG_CONFIG_HOME/Qxpoin/
// Qxpoin.ini, group "Print", key "Printer"); the system's default printer is
// never changed, and a printer name is only ever data handed to Qt, never
// part of a command line.
//
// Print to file: when the key "PrintToFile" of the same group names a file
// ("/home/user/out.pdf"), every printer job goes to a PDF file beside it
// instead, numbered per job: out-001.pdf, out-002.pdf, ... (one past the
// highest number in the folder, so a new file never lands between older
// ones). Programs started on their own read it there; tests use it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tmv::print {

class PrinterCatalog {
public:
    virtual ~PrinterCatalog() = default;
    // Device names in the order the system lists them.
    virtual std::vector<std::string> names() const = 0;
    // The system's default printer, or "" when there is none.
    virtual std::string defaultName() const = 0;
};

// The catalogue in use: the system's printers unless a test set another.
PrinterCatalog& printerCatalog();
void setPrinterCatalog(std::shared_ptr<PrinterCatalog> catalog); // nullptr: the system's again

// A fixed list (tests, and machines without a print system).
class FixedPrinterCatalog : public PrinterCatalog {
public:
    FixedPrinterCatalog(std::vector<std::string> names, std::string defaultName = {})
        : names_(std::move(names)), default_(std::move(defaultName)) {}
    std::vector<std::string> names() const override { return names_; }
    std::string defaultName() const override { return default_; }

private:
    std::vector<std::string> names_;
    std::string default_;
};

// The user's saved printer choice ("" when none).
std::string savedPrinter();
bool savePrinter(const std::string& name);

// The print-to-file setting ("" when printing goes to printers).
std::string printToFileSetting();
bool setPrintToFileSetting(const std::string& path);

// The next numbered file for `setting`: <stem>-NNN<ext> (".pdf" when the
// setting has no extension), one past the highest number that a file or a
// document being written (its temporary, printFileTemporary) holds. The
// folder is created when missing. Cost: one listing of the folder.
std::filesystem::path nextPrintFile(const std::string& setting);
// The number of the file `name` (a name in the setting's folder) when it is
// a numbered file of `setting` or its temporary; 0 otherwise.
int printFileNumber(const std::string& setting, const std::string& name);
// The highest printFileNumber among the names in the setting's folder; 0
// when there is none (or no folder). One listing of the folder.
int highestPrintNumber(const std::string& setting);
// The file of number n (1, 2, ...) for `setting`: <stem>-NNN<ext>.
std::filesystem::path numberedPrintFile(const std::string& setting, int n);
// The hidden temporary a print file is written to before it appears under
// its name: ".<name>.part" beside it.
std::filesystem::path printFileTemporary(const std::filesystem::path& file);

// The printer a program starts with: the saved choice when it is still
// installed, else the system's default, else the first listed; "" when there
// is no printer at all.
std::string startPrinter();

} // namespace tmv::print
