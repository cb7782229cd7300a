// What a clerk is told when a send stopped on a failure of the mail server or
// the way to it: what failed and what to do, in words, with the server's
// command and reply as the last line for whoever helps them. The sending
// screen shows it in its one closing box and the send log keeps the same
// words on one line.
#pragma once

#include "platform/mail/SmtpSession.h"

#include <string>

namespace tmv::mail {

// Two or three lines separated by "\n"; empty for a result that is no failure.
std::string sendFailureWords(const smtp::SendResult& failure);

} // namespace tmv::mail
