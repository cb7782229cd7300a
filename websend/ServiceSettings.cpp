/*
 * Loads the "Service" group into a plain struct and, as a separate step, judges whether it
 * suffices for a submission or a fetch. Loading rejects nothing: a bad port becomes -1 and an
 * unknown TLS mode clears a flag. The missing... functions later turn these marks into the message
 * for the first problem found, so their answer has to be checked before the settings are used.
 */
#include "websend/ServiceSettings.h"

#include "foundation/TextUtil.h"
#include "foundation/UserConfig.h"
#include "menus/ServicePage.h"
#include "menus/UserSettings.h"
#include "platform/mail/Message.h"
#include "platform/mail/SmtpSession.h"

#include <cstdlib>

#include <sys/stat.h>

namespace tmv::websend {
namespace {

std::string settingText(const char* key) {
    return foundation::plainTrim(menus::UserSettings::value("Service", key).value_or(""));
}

// An empty value gives the fallback; anything but a whole number from 1 to 65535 gives -1. So
// "587" gives 587, while "587x", "0" and "70000" give -1. An overflowing number is clamped by
// strtol and fails the range check.
int number(const char* key, int fallback) {
    const std::string value = settingText(key);
    if (value.empty())
        return fallback;
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (*end != '\0' || n <= 0 || n > 65535)
        return -1;
    return static_cast<int>(n);
}

ServiceServer server(const char* prefix, int defaultPort) {
    const std::string p(prefix);
    ServiceServer s;
    s.host = settingText((p + "Host").c_str());
    s.port = number((p + "Port").c_str(), defaultPort);
    // Compared exactly, so "Implicit" counts as unknown. `tls` then still holds its StartTls
    // default, which is why the separate flag is needed.
    const std::string mode = settingText((p + "Tls").c_str());
    if (mode.empty() || mode == "starttls")
        s.tls = TlsMode::StartTls;
    else if (mode == "implicit")
        s.tls = TlsMode::Implicit;
    else
        s.tlsModeValid = false;
    s.user = settingText((p + "User").c_str());
    // The password is taken as stored: blanks may be part of it.
    s.password = menus::UserSettings::value("Service", p + "Password").value_or("");
    return s;
}

// Stops at the first problem, with `what` naming the server in the message. A port of -1 from
// number() is caught here.
std::string missingServer(const ServiceServer& s, const char* what) {
    const std::string w(what);
    if (s.host.empty())
        return w + "のサーバが設定されていません";
    if (!smtp::serverNameAcceptable(s.host))
        return w + "のサーバの設定が正しくありません";
    if (s.port <= 0)
        return w + "のポート番号の設定が正しくありません";
    if (!s.tlsModeValid)
        return w + "の暗号化方式の設定が正しくありません";
    if (s.user.empty())
        return w + "のユーザー名が設定されていません";
    if (s.password.empty())
        return w + "のパスワードが設定されていません";
    return {};
}

std::string missingAccount(const ServiceSettings& settings) {
    if (settings.accountNo.empty())
        return menus::missingWebAccountMessage();
    if (!menus::validWebAccount(settings.accountNo))
        return "Web送信のアカウント番号の設定が正しくありません";
    return {};
}

} // namespace

void makeSettingsFilePrivate() {
    foundation::prepareUserConfigFolder();
    foundation::restrictUserConfigFile();
}

ServiceSettings readServiceSettings() {
    // Done before the first value is read, so the file is restricted before passwords are taken
    // from it.
    makeSettingsFilePrivate();
    ServiceSettings s;
    s.accountNo = settingText("WebAccount");
    s.webHost = settingText("WebHost");
    s.serviceAddress = settingText("ServiceAddress");
    s.smtp = server("Smtp", kDefaultSmtpPort);
    s.pop3 = server("Pop3", kDefaultPop3Port);
    s.caFile = settingText("CaFile");
    // Unlike a bad port, a bad time-out is not reported: -1 fails the test and the struct's own
    // default stays. The fallback repeats that default, so change both together.
    if (const int v = number("ConnectTimeoutSeconds", 60); v > 0)
        s.connectTimeoutSeconds = v;
    if (const int v = number("ReplyTimeoutSeconds", 120); v > 0)
        s.replyTimeoutSeconds = v;
    return s;
}

std::string accountKey(std::string_view accountNo) {
    // For example, "1234567890" gives "34567890". The length test keeps the subtraction from
    // wrapping on shorter numbers.
    return std::string(accountNo.size() > 8 ? accountNo.substr(accountNo.size() - 8) : accountNo);
}

std::string missingSubmitSettings(const ServiceSettings& settings) {
    if (auto m = missingAccount(settings); !m.empty())
        return m;
    if (settings.serviceAddress.empty())
        return "配信サービスのメールアドレスが設定されていません";
    if (!smtp::wireSafeAddress(settings.serviceAddress))
        return "配信サービスのメールアドレスの設定が正しくありません";
    return missingServer(settings.smtp, "配信サービスの送信(SMTP)");
}

std::string missingFetchSettings(const ServiceSettings& settings) {
    // A fetch sends no mail, so the service address is not required here.
    if (auto m = missingAccount(settings); !m.empty())
        return m;
    return missingServer(settings.pop3, "配信サービスの受信(POP3)");
}

} // namespace tmv::websend
