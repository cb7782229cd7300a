// Sending messages to one SMTP server through libcurl.
//
// A session keeps one libcurl handle, so that a run of messages to the same
// server goes over one connection as long as the server keeps it open (libcurl
// opens a new one when it was closed, and after any failed message).
//
// Security rules, whatever a shop's settings say:
//  - certificates are always verified (system store, plus the extra CA file
//    the settings name); a failed check is a connection error and never a
//    fall-back to plain text;
//  - a login (account and password) happens only over TLS: kind LoginTls
//    takes implicit TLS on port 465 or on a port listed as implicit, else
//    STARTTLS is required; kind Login upgrades with STARTTLS and, when the
//    server offers no TLS, refuses the login (error NoTlsForLogin) rather
//    than send the password in the clear;
//  - the password goes to libcurl and nowhere else: no message, error text or
//    debug trace of this module holds it.
//
// Time-outs: the connection (name look-up, TCP, TLS, greeting, login) must be
// up within the connect time-out, and each message must be done within the
// message time-out; a server that never answers ends in a connection error.
// After any failure the connection is dropped without waiting for the answer
// to a QUIT, so no call lasts more than the message time-out and a few
// seconds, whether the server falls silent before or after the message.
//
// Errors are classed by the SMTP command that failed (traced through
// libcurl's debug channel) and the reply code, never by parsing texts. A
// connection that breaks in the middle of the dialogue (reset or closed by
// the server, a dead connection reused) is a connection failure (Broken),
// never a refusal of the sender or the recipient; a 4xx reply is a temporary
// refusal (temporary()): the same message may succeed later.
//
// close() sends QUIT but does not wait for its answer: once a run has
// recorded everything, a server that never answers QUIT holds nobody.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::smtp {

enum class AuthKind {
    None,     // no login; plain SMTP
    Login,    // STARTTLS when offered; login only over TLS
    LoginTls, // implicit TLS (port 465 or a listed port), else STARTTLS required
};

struct ServerSettings {
    std::string server; // host name or IPv4 address
    int port = 25;
    AuthKind auth = AuthKind::None;
    std::string account;  // empty: no login
    std::string password; // secret
    std::string caFile;   // extra trusted CA certificates (PEM); "" none
    std::vector<int> implicitTlsPorts{465};
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(20)};
    std::chrono::milliseconds messageTimeout{std::chrono::seconds(120)};
};

enum class Outcome {
    Sent,
    RecipientRefused, // RCPT answered 5xx: the address is bad for this server
    ConnectionFailed, // look-up, connect, time-out, TLS, certificate, login or a broken connection
    OtherFailed,      // anything else (MAIL, DATA, RCPT 4xx, ...)
};

enum class Failure {
    None,
    BadServerName, // the server setting is no host name or address
    Resolve,
    Connect,
    Timeout,
    Tls,           // handshake or certificate check
    TlsRequired,   // kind LoginTls and the server offers no STARTTLS
    NoTlsForLogin, // kind Login, the server offers no TLS: login refused
    Login,         // the server refused the account or password
    Recipient,     // RCPT refused
    Sender,        // MAIL refused
    Data,          // DATA or the message refused
    Broken,        // the connection broke during the dialogue (reset, closed)
    Other,
};

struct SendResult {
    Outcome outcome = Outcome::Sent;
    Failure failure = Failure::None;
    int code = 0;        // libcurl's result code (0 when sent)
    int replyCode = 0;   // the server's last reply code, 0 when none
    std::string command; // the SMTP command that failed ("RCPT", "MAIL", "DATA", ...)
    std::string text;    // what went wrong, in Japanese, for the user (no secret)
    // The server's last reply line as it wrote it ("554 5.6.0 Message
    // refused"): printable ASCII, other bytes as "?" and control characters
    // as blanks, at most kMaxReplyText characters; "" when none came.
    std::string reply{};
    // The whole message went out, so the end of its data (the final dot)
    // may have reached the server.
    bool dataEnded = false;
    // Failed after the end of the data without the server refusing the
    // message (no 4xx or 5xx reply to it): the server may have accepted it.
    bool inDoubt() const {
        return outcome != Outcome::Sent && dataEnded && !(replyCode >= 400 && replyCode < 600);
    }
    // Refused for now (a 4xx reply: greylisting, a full queue, a server about
    // to close): the same message may be tried again later.
    bool temporary() const {
        return outcome == Outcome::OtherFailed && failure != Failure::Other && replyCode >= 400 && replyCode < 500;
    }
    // What the user is told: the server answered "not now" (a 4xx) at
    // whatever step the send ended, the greeting, STARTTLS and the login
    // included; never words about settings to check or a missing line.
    bool refusedForNow() const { return outcome != Outcome::Sent && replyCode >= 400 && replyCode < 500; }
};

inline constexpr std::size_t kMaxReplyText = 200;

// A reply line made fit to show (see SendResult::reply).
std::string replyLineText(std::string_view line);

// The failed command with the server's answer to it, for the last line of a
// failure's words: "DATA 554 5.6.0 Message refused"; the code alone when the
// last reply line is not that answer; "" when there was none.
std::string replySummary(const SendResult& result);

// True for a server setting that can only name a host: letters, digits, "-"
// and "." (a host name or an IPv4 address), at most 253 characters.
bool serverNameAcceptable(const std::string& server);

class Session {
public:
    explicit Session(ServerSettings settings);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Called while a message is on its way (about every 100 ms and at every
    // network event), so a screen can repaint; it must not start another send.
    void setIdleHook(std::function<void()> hook) { idle_ = std::move(hook); }

    // Called once per message, just before its last bytes and the end of
    // its data (the final dot) go out, so a caller can note that the server
    // may have the message from now on; answering false stops the message
    // there (it is not sent, and the send fails).
    void setEndOfDataHook(std::function<bool()> hook) { endOfData_ = std::move(hook); }

    // Sends the finished message (headers and body, CR LF lines) from `from`
    // to the one recipient `to`. Both addresses must be wire-safe
    // (Message.h); an unsafe one is refused before any connection.
    SendResult send(const std::string& from, const std::string& to, const std::string& message);

    // Ends the connection now: QUIT is sent, its answer not awaited; a later
    // send connects again.
    void close();
    // Ends the connection without a QUIT (the process is about to stop, or
    // the server is no longer trusted to answer); a later send connects again.
    void drop();

    const ServerSettings& settings() const { return settings_; }

private:
    struct Impl;
    ServerSettings settings_;
    std::function<void()> idle_;
    std::function<bool()> endOfData_;
    std::unique_ptr<Impl> impl_;
};

} // namespace tmv::smtp
