// Reading and emptying one POP3 mailbox through libcurl.
//
// A session keeps one libcurl handle, so the listing, the retrievals and the
// deletions of a run go over one connection and one login. The deletions take
// effect only when the session ends with QUIT (close()); a connection that
// breaks before that leaves every mail on the server (POP3 rolls the marks
// back), and libcurl opens a new connection for the next command.
//
// Security rules, whatever the settings say:
//  - the connection is always encrypted: implicit TLS (pop3s://) or STLS
//    required before the login; a server without STLS is refused before the
//    password is sent;
//  - certificates are always verified (system store plus the extra CA file
//    of the settings); a failed check is a connection error;
//  - the password goes to libcurl only: no error text or trace holds it.
//
// Command trace (setTraceHook): one line per command sent, "SendData " and
// the command without its line end (the QUIT of close() included), and one
// per arrival from the server: each reply line, and the data of a reply (a
// mail, a listing) once, at its first piece, "GetData " and its first 24
// bytes (line ends and other control bytes as blanks, bytes outside ASCII as
// "?"). So a run traces a few lines per command whatever the size of its
// mails. What the login sends is never traced
// in full: PASS shows "PASS" alone, AUTH and APOP only the mechanism or the
// user, and the lines of an AUTH exchange nothing at all.
//
// Time-outs: the connection (look-up, TCP, TLS, greeting, login) must be up
// within the connect time-out, and while a command is outstanding the server
// must send something at least every reply time-out; a silent server ends
// the command with Failure::Timeout. The reply time-out is measured on the
// session's clock, which tests may replace.
//
// A retrieved mail is handed on in the pieces libcurl receives; libcurl ends
// the mail at its "." line and removes the stuffed dots, so the pieces are
// the mail text itself (CR LF lines).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::pop3 {

enum class TlsMode {
    Implicit, // pop3s:// (port 995 usually)
    StartTls, // pop3:// with STLS required before the login (port 110 usually)
};

struct ServerSettings {
    std::string server; // host name or IPv4 address
    int port = 995;
    TlsMode tls = TlsMode::Implicit;
    std::string user;
    std::string password; // secret
    std::string caFile;   // extra trusted CA certificates (PEM); "" none
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(20)};
    std::chrono::milliseconds replyTimeout{std::chrono::seconds(30)};
};

enum class Failure {
    None,
    BadSettings, // server name, port or user unusable
    Resolve,
    Connect,
    Timeout,     // connect time-out or a server silent beyond the reply time-out
    Tls,         // handshake or certificate check
    TlsRequired, // the server offers no STLS
    Login,       // the server refused the user or password
    Command,     // the server answered -ERR to a command
    Stopped,     // the sink or the idle hook asked to stop
    Other,
};

struct Result {
    Failure failure = Failure::None;
    int code = 0;     // libcurl's result code
    std::string text; // what went wrong, in Japanese, for the user (no secret)
    bool ok() const { return failure == Failure::None; }
};

struct MailEntry {
    int number = 0;        // message number of this session
    std::int64_t size = 0; // octets as the server counts them
    std::string uid;       // unique id (UIDL); "" when the server gave none
};

class Session {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit Session(ServerSettings settings);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Called about every 100 ms and at every network event while a command
    // is outstanding, so a screen can repaint; answering false stops the
    // command (Failure::Stopped).
    void setIdleHook(std::function<bool()> hook) { idle_ = std::move(hook); }
    // Receives the command trace described above (also the QUIT of close()).
    void setTraceHook(std::function<void(const std::string&)> hook) { trace_ = std::move(hook); }
    // The clock of the reply time-out (default: steady_clock::now).
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // LIST and UIDL: every mail in the box, in number order.
    Result list(std::vector<MailEntry>& mails);
    // RETR: the mail's text in pieces; a sink answering false stops it.
    Result retrieve(int number, const std::function<bool(std::string_view)>& sink);
    // DELE: marks the mail; it goes when close() ends the session with QUIT.
    Result remove(int number);
    // QUIT and the end of the connection; a later command connects again.
    void close();

    const ServerSettings& settings() const { return settings_; }

private:
    struct Impl;
    Result perform(const std::string& path, const char* customRequest, bool noBody,
                   const std::function<bool(std::string_view)>& sink);
    ServerSettings settings_;
    std::function<bool()> idle_;
    std::function<void(const std::string&)> trace_;
    Clock clock_;
    std::unique_ptr<Impl> impl_;
};

} // namespace tmv::pop3
