// The sender of the mail benchmarks: the shop's address, sending plainly
// without login to the loopback SMTP peer. Header only; only the benchmarks
// use it.
#pragma once

#include "mail/send/SendTypes.h"

namespace tmv::tools {

inline mail::SmtpSenderRec plainSender(int port) {
    mail::SmtpSenderRec sender;
    sender.from = "shop@example.jp";
    sender.server = "127.0.0.1";
    sender.port = port;
    sender.auth = "0";
    return sender;
}

} // namespace tmv::tools
