// A real SMTP peer for the tests: python3-aiosmtpd on a loopback port chosen
// at run time (tests/support/smtp_peer.py), with login, STARTTLS or implicit
// TLS on certificates the test makes with openssl, handlers that refuse RCPT
// (550), DATA (554) or MAIL (530), a mute peer that accepts connections and
// never greets, peers that fall silent at RCPT, after taking a whole message
// or at QUIT, that reset the connection at MAIL, or that answer RCPT with 450
// (greylisting: the first attempt of a recipient only; or always). The
// messages it accepts are read back decoded.
#pragma once

#include "tests/support/PeerProcess.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tmv::test {

// A test CA and a server certificate for 127.0.0.1 and localhost signed by it
// (EC keys, two days), made once per test process with the openssl command
// and removed at its end. A second CA that signed nothing stands for an
// authority the client does not trust.
struct TestCertificates {
    std::filesystem::path caFile;   // the CA that signed the server certificate
    std::filesystem::path otherCa;  // a CA that signed nothing
    std::filesystem::path certFile; // server certificate
    std::filesystem::path keyFile;  // its key
};
const TestCertificates& testCertificates();

struct SmtpPeerOptions {
    enum class Mode { Plain, StartTls, Implicit, Mute };
    Mode mode = Mode::Plain;
    bool login = false; // accept AUTH for user/password below
    std::string user = "shop@example.jp";
    std::string password = "peer-secret";
    std::string refuseRcpt{}; // 550 for recipients holding this text
    std::string refuseData{}; // 554 at DATA when a recipient holds this text
    bool refuseMail = false; // 530 for every MAIL FROM
    bool deferMail = false;  // 451 for every MAIL FROM
    int failDataAt = 0;      // 451 for the n-th DATA of the peer's life (once)
    bool lowPort = false;    // a free port below 10000 (the shop row stores four digits)
    bool silentAfterData = false; // takes the message, then never answers again (not even QUIT)
    bool silentAtRcpt = false;    // never answers RCPT: silent before the message
    bool silentAtQuit = false;    // never answers QUIT
    // Resets the connection (TCP RST) at these MAIL commands of the peer's
    // life: "3", "1,2" (1-based), or "all".
    std::string resetAtMail{};
    std::string greylistRcpt{}; // 450 for the first RCPT of each recipient holding this text
    std::string deferRcpt{};    // 450 for every RCPT of recipients holding this text
    // The n-th message of the peer's life (1-based) is held, unanswered,
    // until release(): the sender stays in the middle of its send for as long
    // as the test needs to look at it.
    int holdDataAt = 0;
    // The line cut (TCP RST) at the end of the n-th message of the peer's
    // life, after it was stored or before: the sender cannot know which.
    int cutAfterDataAt = 0;
    int cutAtDataAt = 0;

    // STARTTLS required, with login: the delivery service's submission server.
    static SmtpPeerOptions startTlsLogin() {
        SmtpPeerOptions o;
        o.mode = Mode::StartTls;
        o.login = true;
        return o;
    }
};

// One accepted message, decoded.
struct CapturedMail {
    std::string envelopeFrom;
    std::string envelopeTo;
    std::map<std::string, std::string> headers; // name as written -> raw value (unfolded)
    std::string subject;                        // RFC 2047 decoded
    std::string body;                           // base64 decoded (CR LF kept)
    std::string raw;                            // the message as received
};

// Decodes "=?UTF-8?B?...?=" words (folded or not); other text as it is.
std::string decodeEncodedWords(const std::string& value);
std::string decodeBase64(const std::string& text);
CapturedMail parseCapturedMail(const std::string& fileContent);

class SmtpPeer {
public:
    // Starts the peer and waits until it listens (fails the test after 10 s).
    explicit SmtpPeer(SmtpPeerOptions options = {});
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    int port() const { return port_; }
    bool started() const { return port_ > 0; }
    // Accepted messages, in the order accepted.
    std::vector<CapturedMail> messages() const;
    // Connections accepted so far, and every RCPT address tried.
    int connections() const;
    std::vector<std::string> rcptAttempts() const;
    // Connections reset at MAIL so far.
    int resets() const;
    const std::filesystem::path& folder() const { return dir_; }
    // Whether the message of holdDataAt has arrived and waits; release()
    // lets the peer answer it (and every later one).
    bool holding() const;
    void release();

private:
    PeerProcess process_;
    std::filesystem::path dir_;
    int port_ = 0;
};

} // namespace tmv::test
