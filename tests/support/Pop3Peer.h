// A real POP3 peer for the tests: dovecot (Debian's dovecot-pop3d) with a
// private configuration on 127.0.0.1, a port chosen at run time, one
// passwd-file user and a Maildir the test fills; TLS on the certificates of
// testCertificates() (SmtpPeer.h), implicit (pop3s) or by STLS, or no TLS at
// all (to show that the client refuses to log in then).
//
// Run as root, dovecot's own users (dovecot, dovenull) serve the login and
// the mailbox, and the mail files are handed to the mailbox's user.
#pragma once

#include "tests/support/TimeFactor.h"

#include "platform/mail/Pop3Session.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/SmtpPeer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tmv::test {

struct Pop3PeerOptions {
    enum class Tls { Implicit, StartTls, None };
    Tls tls = Tls::Implicit;
    std::string user = "shop0001";
    std::string password = "pop-secret";
};

class Pop3Peer {
public:
    // Starts dovecot and waits until it answers (fails the test after 10 s
    // times the time factor).
    explicit Pop3Peer(Pop3PeerOptions options = {});
    ~Pop3Peer();
    Pop3Peer(const Pop3Peer&) = delete;
    Pop3Peer& operator=(const Pop3Peer&) = delete;

    int port() const { return port_; }
    bool started() const { return port_ > 0; }
    const Pop3PeerOptions& options() const { return options_; }

    // Puts a mail (CR LF lines) into the mailbox as a new mail; mails are
    // listed in the order delivered.
    void deliver(const std::string& rawMail);
    // Mails still in the mailbox.
    int mailCount() const;
    const std::filesystem::path& folder() const { return dir_; }

private:
    std::filesystem::path maildir() const { return dir_ / "home" / "Maildir"; }
    Pop3PeerOptions options_;
    PeerProcess process_;
    std::filesystem::path dir_;
    int port_ = 0;
    int mailUid_ = -1, mailGid_ = -1;
    int delivered_ = 0;
};

// Client settings that reach `peer`: its port, TLS mode and account, the
// test CA, and the program's own bounds of 20 s to connect and 30 s for a
// reply, both times the time factor. They only end a hang: the connection
// phase covers the greeting, STLS, the TLS handshake and the login, for which
// dovecot starts a login, an auth and a mail process, each slow to start on a
// loaded machine. Tests of a time-out set their own, shorter bound.
inline pop3::ServerSettings clientSettings(const Pop3Peer& peer) {
    pop3::ServerSettings s;
    s.server = "127.0.0.1";
    s.port = peer.port();
    s.tls = peer.options().tls == Pop3PeerOptions::Tls::Implicit ? pop3::TlsMode::Implicit
                                                                 : pop3::TlsMode::StartTls;
    s.user = peer.options().user;
    s.password = peer.options().password;
    s.caFile = testCertificates().caFile.string();
    s.connectTimeout = scaled(std::chrono::seconds(20));
    s.replyTimeout = scaled(std::chrono::seconds(30));
    return s;
}

} // namespace tmv::test
