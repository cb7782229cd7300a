// The sender settings of a send run, kept apart from the engine so that
// screens can hold them without the engine's headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tmv::mail {

// SmtpSenderRec: the sender settings of a run, from the chosen shop's row
// (texts cut to 32 characters; the password is never shown or logged).
struct SmtpSenderRec {
    std::int16_t sendUsing = 2;
    std::string from, server, account, password;
    int port = 25;
    std::string auth; // "0", "1", "2" as stored
};

// Settings of the SMTP layer that are not in the shop row: per-user settings
// (extra CA file, ports taken as implicit TLS, time-outs in milliseconds).
struct SmtpExtras {
    std::string caFile;
    std::vector<int> implicitTlsPorts{465};
    int connectTimeoutMs = 20000;
    int messageTimeoutMs = 120000;
};

} // namespace tmv::mail
