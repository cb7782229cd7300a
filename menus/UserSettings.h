// The suite's per-user settings: an INI file under the user's configuration
// folder ($XDG_CONFIG_HOME, else $HOME/.config), file Qxpoin/Qxpoin.ini.
//
// Group "TmvKey":
//   RunPath     the program folder, written by the start screen for outside use
//   MasterWord  the maintenance master word accepted by the login and by the
//               maintenance password dialog (default "MORLIT"; an empty value
//               turns it off)
// Group "Service":
//   SupportUrl  the address of the maker's support page (empty: not set up)
//   WebHost     the delivery service's web server, e.g. "https://host" (empty:
//               not set up)
//   WebAccount  the shop's web-send account number at the delivery service
//
// Further keys of "Service" (the delivery service's mail accounts) are
// listed in websend/ServiceSettings.h. The file is kept at mode 0600.
//
// The file is looked up afresh on every call, so a changed HOME is honoured.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tmv::menus {

class UserSettings {
public:
    // The INI file's path for the current environment.
    static std::filesystem::path file();

    // A value, or nullopt when it is not stored.
    static std::optional<std::string> value(std::string_view group, std::string_view key);
    // Store a value; answers false when the file cannot be written.
    static bool setValue(std::string_view group, std::string_view key, std::string_view value);

    static std::string masterWord(); // "MORLIT" unless set otherwise
    static std::string supportUrl();
    static std::string webHost();
    static std::string webAccount();
    // Where a value is set, for messages about a missing or wrong one:
    // "設定ファイル <file> の [<group>] の <key>=".
    static std::string placeOf(std::string_view group, std::string_view key);
    static bool saveRunPath(const std::filesystem::path& programFolder);
};

// "Web送信のアカウント番号が設定されていません" and where to set it.
std::string missingWebAccountMessage();

} // namespace tmv::menus
