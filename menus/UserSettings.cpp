/*
 * Reads and writes the per-user settings, opening the INI file anew for each read or write and
 * keeping nothing in memory between them. The named getters and saveRunPath go through value() and
 * setValue(), which join group and key into one QSettings key.
 */
#include "menus/UserSettings.h"

#include "foundation/UserConfig.h"

#include <QSettings>
#include <QString>

#include <cstdlib>

#include <sys/stat.h>

namespace tmv::menus {
namespace {

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// QSettings takes the part before the slash as the INI section: "Service" and "WebHost" address
// WebHost= under [Service].
QString keyOf(std::string_view group, std::string_view key) {
    return qs(group) + "/" + qs(key);
}

} // namespace

std::filesystem::path UserSettings::file() {
    return foundation::userConfigFile();
}

std::optional<std::string> UserSettings::value(std::string_view group, std::string_view key) {
    // A link, a FIFO or a folder in the file's place is never opened.
    if (!foundation::userConfigFileProblem().empty())
        return std::nullopt;
    QSettings ini(QString::fromStdString(file().string()), QSettings::IniFormat);
    const QVariant v = ini.value(keyOf(group, key));
    if (!v.isValid())
        return std::nullopt;
    return v.toString().toStdString();
}

bool UserSettings::setValue(std::string_view group, std::string_view key, std::string_view value) {
    // The file holds the delivery service's passwords: the user's eyes only.
    if (!foundation::prepareUserConfigFolder())
        return false;
    QSettings ini(QString::fromStdString(file().string()), QSettings::IniFormat);
    ini.setValue(keyOf(group, key), qs(value));
    // sync() writes the file now instead of when ini is destroyed, so the mode is restricted on
    // the file as written and status() covers the write.
    ini.sync();
    foundation::restrictUserConfigFile();
    return ini.status() == QSettings::NoError;
}

std::string UserSettings::masterWord() {
    // The default stands in for an absent key or a file that value() will not open; a key stored
    // empty comes back empty.
    return value("TmvKey", "MasterWord").value_or("MORLIT");
}

std::string UserSettings::supportUrl() {
    return value("Service", "SupportUrl").value_or("");
}

std::string UserSettings::webHost() {
    return value("Service", "WebHost").value_or("");
}

std::string UserSettings::webAccount() {
    return value("Service", "WebAccount").value_or("");
}

std::string UserSettings::placeOf(std::string_view group, std::string_view key) {
    return "設定ファイル " + file().string() + " の [" + std::string(group) + "] の " + std::string(key) + "=";
}

std::string missingWebAccountMessage() {
    return "Web送信のアカウント番号が設定されていません\n" + UserSettings::placeOf("Service", "WebAccount") +
           " にアカウント番号を設定してください";
}

bool UserSettings::saveRunPath(const std::filesystem::path& programFolder) {
    return setValue("TmvKey", "RunPath", programFolder.string());
}

} // namespace tmv::menus
