// The delivery service's settings of the web-sending programs: the group
// "Service" of the per-user settings file (menus/UserSettings.h,
// $XDG_CONFIG_HOME/Qxpoin/Qxpoin.ini, kept at mode 0600 because it holds
// passwords).
//
// Keys of the group:
//   WebAccount      the shop's account number with the service (its last
//                   eight characters key every exchange)
//   WebHost         the service's web pages, "https://host" (a value without
//                   a scheme is taken as https)
//   ServiceAddress  the service's own mail address: sender and recipient of
//                   every submission mail
//   SmtpHost, SmtpPort (587), SmtpTls ("starttls" or "implicit"),
//   SmtpUser, SmtpPassword
//                   the submission account (SMTP)
//   Pop3Host, Pop3Port (110), Pop3Tls ("starttls" = STLS, or "implicit"),
//   Pop3User, Pop3Password
//                   the shop's mailbox at the service (POP3)
//   CaFile          extra trusted CA certificates (PEM) for both servers
//   ConnectTimeoutSeconds (60), ReplyTimeoutSeconds (120)
//
// Nothing here has a built-in value but the ports, TLS modes and time-outs:
// a missing host, user, password or address is reported by name
// (missingSubmitSettings, missingFetchSettings) and the program does nothing.
// TLS cannot be switched off; certificates are always verified.
//
// Passwords are only handed to the mail layers; they are never shown, logged
// or put into a message. The settings are read afresh at every call, so a
// changed file is honoured at the next action.
#pragma once

#include <string>
#include <string_view>

namespace tmv::websend {

enum class TlsMode {
    StartTls, // plain connection upgraded by STARTTLS / STLS (required)
    Implicit, // TLS from the first byte
};

struct ServiceServer {
    std::string host;
    int port = 0;
    TlsMode tls = TlsMode::StartTls;
    std::string user;
    std::string password;     // secret
    bool tlsModeValid = true; // false when the stored mode is unknown
};

struct ServiceSettings {
    std::string accountNo;      // WebAccount
    std::string webHost;        // WebHost
    std::string serviceAddress; // ServiceAddress
    ServiceServer smtp;         // Smtp*
    ServiceServer pop3;         // Pop3*
    std::string caFile;         // CaFile, "" none
    int connectTimeoutSeconds = 60;
    int replyTimeoutSeconds = 120;
};

inline constexpr int kDefaultSmtpPort = 587;
inline constexpr int kDefaultPop3Port = 110;

// The group "Service" of the user's settings file. When the file can be
// read by others than its owner it is first made private (0600).
ServiceSettings readServiceSettings();

// The last eight characters of the account number (all of it when shorter):
// the key of the work files and of the header line "0:".
std::string accountKey(std::string_view accountNo);

// "" when the submission can go ahead, else the message naming what is
// missing or wrong (Japanese, no secret in it).
std::string missingSubmitSettings(const ServiceSettings& settings);
// The same for the POP3 fetch.
std::string missingFetchSettings(const ServiceSettings& settings);

// Makes the user's settings file private (0600) when it exists and is not.
void makeSettingsFilePrivate();

} // namespace tmv::websend
