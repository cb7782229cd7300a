/*
 * Runs a private dovecot per object: the constructor writes a user file, an empty Maildir and a
 * configuration into the process's own folder, then starts the server on a free loopback port and
 * probes it until it serves. Mails are delivered by placing files in the Maildir, not over the
 * network. The mail user's ids, set only when running as root, decide whether a delivered file
 * changes owner. Setup trouble is reported as a test failure, and the port stays 0.
 */
#include "tests/support/Pop3Peer.h"

#include "tests/support/SmtpPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string_view>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::test {
namespace fs = std::filesystem;
namespace {

// Binds to port 0 so that the kernel picks a free port, then reads the number back; 0 on failure.
// The socket is closed before dovecot binds, so another process can take the port in between, and
// the constructor then tries a new one.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// True once dovecot serves the port: a plain listener has greeted with
// "+OK" (its login process is up, not only the listening socket); a TLS
// listener does not greet in plain text, so a connection is enough there.
// One look waits at most 2 s (times the time factor) for the greeting.
bool greets(int port, bool plain) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        if (!plain) {
            ok = true;
        } else {
            const auto wait = std::chrono::milliseconds(scaledMs(2000));
            timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char buffer[8] = {};
            std::size_t got = 0;
            // TCP may hand over the greeting in pieces, such as "+" and then "OK", so reading goes
            // on until three bytes are there. A time-out or a closed connection ends it short,
            // which counts as not ready.
            while (got < 3) {
                const ssize_t n = recv(fd, buffer + got, 3 - got, 0);
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            ok = got == 3 && std::string_view(buffer, 3) == "+OK";
        }
    }
    close(fd);
    return ok;
}

// A negative uid means no handover: without root the files belong to the right user already.
void handTo(const fs::path& path, int uid, int gid) {
    if (uid >= 0 && chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0)
        ADD_FAILURE() << "chown " << path;
}

} // namespace

// dir_ is copied from process_, so process_ must stay declared before dir_ in the class.
Pop3Peer::Pop3Peer(Pop3PeerOptions options)
    : options_(std::move(options)), process_("tmv-pop3-"), dir_(process_.folder()) {
    const bool root = geteuid() == 0;
    std::string internalUser, internalGroup, loginUser;
    if (root) {
        const passwd* dovecot = getpwnam("dovecot");
        const passwd* dovenull = getpwnam("dovenull");
        if (!dovecot || !dovenull) {
            ADD_FAILURE() << "dovecot's users are missing";
            return;
        }
        mailUid_ = static_cast<int>(dovecot->pw_uid);
        mailGid_ = static_cast<int>(dovecot->pw_gid);
        internalUser = "dovecot";
        const group* g = getgrgid(dovecot->pw_gid);
        internalGroup = g ? g->gr_name : "dovecot";
        loginUser = "dovenull";
        chmod(dir_.c_str(), 0755); // the mailbox's user passes through
    } else {
        const passwd* me = getpwuid(getuid());
        const group* g = getgrgid(getgid());
        internalUser = loginUser = me ? me->pw_name : "";
        internalGroup = g ? g->gr_name : "";
    }
    const int uid = root ? mailUid_ : static_cast<int>(getuid());
    const int gid = root ? mailGid_ : static_cast<int>(getgid());
    for (const char* sub : {"cur", "new", "tmp"})
        fs::create_directories(maildir() / sub);
    // Root has just created these folders; the mailbox's user must own them to move and delete
    // mails.
    for (const fs::path& p : {dir_ / "home", maildir(), maildir() / "cur", maildir() / "new", maildir() / "tmp"})
        handTo(p, root ? uid : -1, gid);
    fs::create_directories(dir_ / "run");
    // This one line feeds both passdb and userdb. Its fields are split by colons, so a colon in
    // the user or password would shift the rest.
    std::ofstream(dir_ / "passwd") << options_.user << ":{PLAIN}" << options_.password << ":" << uid << ":"
                                   << gid << "::" << (dir_ / "home").string() << "\n";

    const auto& certs = testCertificates();
    // Each round takes a new port and rewrites the configuration, so a port lost to another
    // process costs one attempt.
    for (int attempt = 0; attempt < 3 && port_ <= 0; ++attempt) {
        const int port = freeLoopbackPort();
        std::ofstream conf(dir_ / "dovecot.conf");
        conf << "base_dir = " << (dir_ / "run").string() << "\n"
             << "state_dir = " << (dir_ / "run").string() << "\n"
             << "log_path = " << (dir_ / "dovecot.log").string() << "\n"
             << "protocols = pop3\nlisten = 127.0.0.1\n"
             << "default_internal_user = " << internalUser << "\n"
             << "default_internal_group = " << internalGroup << "\n"
             << "default_login_user = " << loginUser << "\n"
             << "first_valid_uid = 1\nauth_failure_delay = 0\n"
             << "auth_mechanisms = plain login\n"
             << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << (dir_ / "passwd").string()
             << "\n}\nuserdb {\n  driver = passwd-file\n  args = " << (dir_ / "passwd").string() << "\n}\n"
             << "mail_location = maildir:~/Maildir\n"
             << "pop3_uidl_format = %08Xu%08Xv\n"
             << "service anvil {\n  chroot =\n}\n"
             << "service pop3-login {\n  chroot =\n";
        // The pop3-login block is still open here, and each case closes it. Port 0 switches a
        // listener off, so one of the two is left.
        switch (options_.tls) {
        case Pop3PeerOptions::Tls::Implicit:
            conf << "  inet_listener pop3 {\n    port = 0\n  }\n  inet_listener pop3s {\n    port = " << port
                 << "\n    ssl = yes\n  }\n}\n"
                 << "ssl = yes\n";
            break;
        case Pop3PeerOptions::Tls::StartTls:
            conf << "  inet_listener pop3 {\n    port = " << port
                 << "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n"
                 << "ssl = required\n";
            break;
        case Pop3PeerOptions::Tls::None:
            conf << "  inet_listener pop3 {\n    port = " << port
                 << "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n"
                 << "ssl = no\ndisable_plaintext_auth = no\n";
            break;
        }
        if (options_.tls != Pop3PeerOptions::Tls::None)
            conf << "ssl_cert = <" << certs.certFile.string() << "\nssl_key = <" << certs.keyFile.string() << "\n";
        // Flushes the text to disk before dovecot reads it.
        conf.close();

        const std::string config = (dir_ / "dovecot.conf").string();
        // -F keeps dovecot in the foreground; as a daemon it would detach, and the process started
        // here would count as ended.
        std::vector<std::string> args{"/usr/sbin/dovecot", "-F", "-c", config};
        const bool plain = options_.tls != Pop3PeerOptions::Tls::Implicit;
        if (process_.start(args, true, [port, plain] { return greets(port, plain); }))
            port_ = port;
    }
    if (port_ <= 0)
        ADD_FAILURE() << "dovecot did not start listening";
}

Pop3Peer::~Pop3Peer() = default;

void Pop3Peer::deliver(const std::string& rawMail) {
    // Maildir names sort by their time stamp; the running count keeps the
    // order of delivery.
    ++delivered_;
    char name[64];
    // The first mail becomes 1700000001.M1P1.tmvtest.
    std::snprintf(name, sizeof name, "%010d.M%dP1.tmvtest", 1700000000 + delivered_, delivered_);
    const fs::path tmp = maildir() / "tmp" / name;
    {
        // The block closes the stream, so the mail is written out in full before it is moved.
        std::ofstream out(tmp, std::ios::binary);
        out << rawMail;
    }
    handTo(tmp, mailUid_, mailGid_);
    // A rename within one file system is atomic, so dovecot sees the mail whole or not at all, and
    // already owned by its user.
    fs::rename(tmp, maildir() / "new" / name);
}

// Counts new and cur together, since dovecot moves a mail from new to cur once a session has seen
// it.
int Pop3Peer::mailCount() const {
    int n = 0;
    for (const char* sub : {"new", "cur"})
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(maildir() / sub))
            ++n;
    return n;
}

} // namespace tmv::test
