/*
 * Stores the printer choice and the print-to-file path in the user's settings file, and works out
 * the numbered names of print files. Saved values pass through readKey and writeKey. For a new
 * file, nextPrintFile asks highestPrintNumber, which runs printFileNumber over each name in the
 * folder. numberedPrintFile builds the pattern that printFileNumber takes apart, so the two must
 * change together.
 */
#include "print/framework/PrinterSettings.h"
#include "platform/records/FileOps.h"

#include "foundation/UserConfig.h"

#include <QPrinterInfo>
#include <QSettings>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tmv::print {
namespace {

class SystemPrinterCatalog : public PrinterCatalog {
public:
    std::vector<std::string> names() const override {
        std::vector<std::string> out;
        for (const QString& n : QPrinterInfo::availablePrinterNames())
            out.push_back(n.toStdString());
        return out;
    }
    std::string defaultName() const override { return QPrinterInfo::defaultPrinterName().toStdString(); }
};

// A static inside the function exists from its first use, whatever the order in which other
// globals are set up. An empty slot stands for the system's catalogue.
std::shared_ptr<PrinterCatalog>& catalogSlot() {
    static std::shared_ptr<PrinterCatalog> slot;
    return slot;
}

std::filesystem::path settingsFile() {
    return foundation::userConfigFile();
}

std::string readKey(const char* key) {
    if (!foundation::userConfigFileProblem().empty()) // a link or a FIFO is never opened
        return {};
    QSettings ini(QString::fromStdString(settingsFile().string()), QSettings::IniFormat);
    return ini.value(QStringLiteral("Print/") + QString::fromLatin1(key)).toString().toStdString();
}

// The order matters: the folder is prepared before QSettings writes into it, and sync() forces the
// write so that the restriction applies to the file just written and status() reports on that
// write.
bool writeKey(const char* key, const std::string& value) {
    if (!foundation::prepareUserConfigFolder())
        return false;
    QSettings ini(QString::fromStdString(settingsFile().string()), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Print/") + QString::fromLatin1(key), QString::fromStdString(value));
    ini.sync();
    foundation::restrictUserConfigFile();
    return ini.status() == QSettings::NoError;
}

} // namespace

// A reference to a set catalogue may dangle once setPrinterCatalog() replaces it, as the slot can
// be its last owner; do not keep it.
PrinterCatalog& printerCatalog() {
    static SystemPrinterCatalog system;
    return catalogSlot() ? *catalogSlot() : static_cast<PrinterCatalog&>(system);
}

void setPrinterCatalog(std::shared_ptr<PrinterCatalog> catalog) {
    catalogSlot() = std::move(catalog);
}

std::string savedPrinter() {
    return readKey("Printer");
}

bool savePrinter(const std::string& name) {
    return writeKey("Printer", name);
}

std::string printToFileSetting() {
    return readKey("PrintToFile");
}

bool setPrintToFileSetting(const std::string& path) {
    return writeKey("PrintToFile", path);
}

// Three digits are a minimum: for "out.pdf", 7 gives "out-007.pdf" and 1000 gives "out-1000.pdf".
// The parts are added with += because / would insert a separator.
std::filesystem::path numberedPrintFile(const std::string& setting, int n) {
    const std::filesystem::path base(setting);
    const std::string ext = base.has_extension() ? base.extension().string() : std::string(".pdf");
    char num[16];
    std::snprintf(num, sizeof num, "-%03d", n);
    std::filesystem::path candidate = base.parent_path() / base.stem();
    candidate += num;
    candidate += ext;
    return candidate;
}

// For the setting "out.pdf", ".out-012.pdf.part" is cut to "out-012.pdf", then to "012", and gives
// 12; "out-12.pdf" gives 0 for having too few digits.
int printFileNumber(const std::string& setting, const std::string& name) {
    const std::filesystem::path base(setting);
    const std::string ext = base.has_extension() ? base.extension().string() : std::string(".pdf");
    const std::string stem = base.stem().string() + "-";
    std::string_view n(name);
    if (n.starts_with('.') && n.ends_with(".part")) {
        n.remove_prefix(1);
        n.remove_suffix(5);
    }
    // The length test keeps stem and extension from overlapping, so the subtraction below cannot
    // wrap round.
    if (!n.starts_with(stem) || !n.ends_with(ext) || n.size() <= stem.size() + ext.size())
        return 0;
    n = n.substr(stem.size(), n.size() - stem.size() - ext.size());
    // Nine digits reach at most 999999999, which fits a 32-bit int.
    if (n.size() < 3 || n.size() > 9)
        return 0;
    int number = 0;
    for (char c : n) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

int highestPrintNumber(const std::string& setting) {
    const std::filesystem::path base(setting);
    std::error_code ec;
    // With an error code a missing folder does not throw; the loop is skipped and the result is 0.
    std::filesystem::directory_iterator it(base.has_parent_path() ? base.parent_path() : ".", ec);
    int highest = 0;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        highest = std::max(highest, printFileNumber(setting, it->path().filename().string()));
    return highest;
}

std::filesystem::path nextPrintFile(const std::string& setting) {
    const std::filesystem::path base(setting);
    std::error_code ec;
    if (base.has_parent_path())
        records::Folder::made(base.parent_path()); // walked and made by handle
    for (int n = highestPrintNumber(setting) + 1;; ++n) {
        std::filesystem::path candidate = numberedPrintFile(setting, n);
        // symlink_status does not follow links, so a link whose target is gone still counts as a
        // name in use.
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)) &&
            !std::filesystem::exists(std::filesystem::symlink_status(printFileTemporary(candidate), ec)))
            return candidate;
    }
}

std::filesystem::path printFileTemporary(const std::filesystem::path& file) {
    return file.parent_path() / ("." + file.filename().string() + ".part");
}

std::string startPrinter() {
    // Fetched once, so the saved and the default printer are tested against the same list.
    const auto names = printerCatalog().names();
    const std::string saved = savedPrinter();
    if (!saved.empty() && std::find(names.begin(), names.end(), saved) != names.end())
        return saved;
    const std::string def = printerCatalog().defaultName();
    if (!def.empty() && std::find(names.begin(), names.end(), def) != names.end())
        return def;
    return names.empty() ? std::string() : names.front();
}

} // namespace tmv::print
