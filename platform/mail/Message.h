// The text of one e-mail as the suite hands it to a mail server: UTF-8 text,
// the body in base64, the subject as RFC 2047 encoded words, and the headers
// Date, From, To, Subject, Message-ID, MIME-Version, Content-Type and
// Content-Transfer-Encoding. Nothing else of the caller's text reaches a
// header: a header value holding CR, LF or any other control character is
// refused, never cleaned.
//
// Addresses handed to the wire must pass wireSafeAddress: printable ASCII
// without blanks, "<", ">", "(", ")", quotes, backslash or commas, exactly one
// "@" with text on both sides. That is stricter than the suite's syntax check
// on purpose: it keeps a stored address from adding a recipient or a command
// to the SMTP dialogue.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tmv::smtp {

// True when the address may be written into MAIL FROM, RCPT TO and a header.
bool wireSafeAddress(std::string_view address);
// True when the text holds no control character (below U+0020, DEL, or the
// C1 controls U+0080..U+009F) and is valid UTF-8.
bool headerSafe(std::string_view text);

struct OutgoingMessage {
    std::string from;    // a wire-safe address
    std::string to;      // a wire-safe address
    std::string subject; // UTF-8, no control characters
    std::string body;    // UTF-8; lines may end CR LF, LF or CR
};

// The subject as encoded words of at most 75 characters each, folded onto
// continuation lines; never splits a UTF-8 character. An empty subject gives "".
std::string encodeSubject(std::string_view subject);
// Base64 of the bytes in lines of 76 characters, each ended by CR LF.
std::string base64Lines(std::string_view bytes);

// The whole message (headers, blank line, body), every line ended by CR LF.
// `now` stamps the Date header (local time with its offset); the Message-ID
// is made of the time, a random part and the sender's domain. Answers "" and
// sets `error` (Japanese) when an address is not wire-safe or a header value
// holds a control character.
std::string buildMessage(const OutgoingMessage& message, std::time_t now, std::string* error = nullptr);

} // namespace tmv::smtp
