// POP3 against a real dovecot on loopback: implicit TLS and STLS, mails that
// come in many pieces and dot-stuffed lines, deletion only at QUIT, wrong
// password, untrusted certificate, a server without TLS and silent servers.
#include "platform/mail/Pop3Session.h"
#include "tests/support/Pop3Peer.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tmv::test {
namespace {

using PopFailure = pop3::Failure;
using Tls = Pop3PeerOptions::Tls;

// A mail of about 288 KB whose lines are long and begin with dots now and
// then, so piece boundaries fall inside lines and stuffing is needed.
std::string bigMail() {
    // The size is tested before each line is added, so the mail passes 288 * 1024 = 294912 bytes
    // by at most one line plus the fixed tail. That point comes before i reaches 900, so the lines
    // simply grow longer from 100 x on.
    std::string mail = "From: a@example.jp\r\nSubject: big\r\n\r\n";
    for (int i = 0; mail.size() < 288 * 1024; ++i) {
        // The two tests add up: i = 7 starts with one dot, i = 11 with two, and i = 0 or 77 with
        // three. Unstuffing must take away exactly one dot, whatever the number.
        if (i % 7 == 0)
            mail += ".";
        if (i % 11 == 0)
            mail += "..";
        mail += "line " + std::to_string(i) + " " + std::string(100 + i % 900, 'x') + "\r\n";
    }
    // A line holding a lone dot is POP3's end mark. If it were not stuffed and restored, the mail
    // would end here and "last" would be lost.
    mail += ".\r\n..\r\nlast\r\n";
    return mail;
}

// The pieces joined in the order they came, and how many calls it took to deliver them.
struct Fetched {
    std::string text;
    int pieces = 0;
};

// Retrieves one mail by its number in the session. A failed retrieve is recorded without ending
// the test, so the text returned may then be only what arrived before the failure.
Fetched fetch(pop3::Session& session, int number, pop3::Result* result = nullptr) {
    Fetched f;
    const auto r = session.retrieve(number, [&](std::string_view piece) {
        f.text.append(piece);
        ++f.pieces;
        return true;
    });
    EXPECT_TRUE(r.ok()) << r.text;
    if (result)
        *result = r;
    return f;
}

class Pop3TlsModes : public ::testing::TestWithParam<Tls> {};

TEST_P(Pop3TlsModes, ListRetrieveAndDeleteOverOneVerifiedConnection) {
    Pop3Peer peer({GetParam()});
    ASSERT_TRUE(peer.started());
    // The third line starts with a dot and travels as "..hidden dot"; the comparison below fails
    // if the extra dot stays or both are removed.
    const std::string small = "Subject: one\r\n\r\n.hidden dot\r\nbody\r\n";
    const std::string big = bigMail();
    peer.deliver(small);
    peer.deliver(big);
    peer.deliver("Subject: three\r\n\r\n.\r\n");

    pop3::Session session(clientSettings(peer));
    std::vector<pop3::MailEntry> mails;
    const auto listed = session.list(mails);
    ASSERT_TRUE(listed.ok()) << listed.text;
    // This has to stop the test on a mismatch, since the lines below index the vector up to 2.
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_EQ(mails[0].number, 1);
    EXPECT_EQ(mails[2].number, 3);
    EXPECT_FALSE(mails[0].uid.empty());
    EXPECT_NE(mails[0].uid, mails[1].uid);
    // The size the server announces counts the stored mail, not the stuffed dots.
    EXPECT_EQ(mails[1].size, static_cast<std::int64_t>(big.size()));

    EXPECT_EQ(fetch(session, 1).text, small);
    const Fetched bigOne = fetch(session, 2);
    EXPECT_EQ(bigOne.text, big);
    // Without this check the test would also pass if the whole mail came in one call, and the
    // joining across piece boundaries would go untested.
    EXPECT_GT(bigOne.pieces, 1);
    EXPECT_EQ(fetch(session, 3).text, "Subject: three\r\n\r\n.\r\n");

    // POP3 numbers stay fixed while a session lasts, so removing 1 does not turn mail 2 into mail
    // 1 and counting upwards is right.
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(session.remove(n).ok());
    EXPECT_EQ(peer.mailCount(), 3) << "nothing goes before QUIT";
    // Deleting only marks a mail; the server carries it out when it gets QUIT. Closing is
    // therefore what takes the count from 3 to 0.
    session.close();
    EXPECT_EQ(peer.mailCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, Pop3TlsModes, ::testing::Values(Tls::Implicit, Tls::StartTls));

TEST(Pop3Session, AnEmptyMailboxListsNothing) {
    Pop3Peer peer;
    ASSERT_TRUE(peer.started());
    pop3::Session session(clientSettings(peer));
    // The list starts with a stale entry, so a session that only appends, or leaves the vector
    // alone when there are no mails, fails here.
    std::vector<pop3::MailEntry> mails{{9, 9, "x"}};
    ASSERT_TRUE(session.list(mails).ok());
    EXPECT_TRUE(mails.empty());
}

TEST(Pop3Session, RefusalsAreClassedAndLeaveTheMailbox) {
    Pop3Peer peer;
    ASSERT_TRUE(peer.started());
    peer.deliver("Subject: kept\r\n\r\nx\r\n");
    struct Case {
        const char* name;
        std::function<void(pop3::ServerSettings&)> change;
        PopFailure expected;
    };
    // Each change is applied to settings that otherwise fit the peer, so one wrong value alone
    // leads to the expected failure. In the STLS case the server waits for a TLS hello while the
    // client waits for a greeting; neither speaks, and only the time-out ends it.
    const Case cases[] = {
        {"wrong password", [](auto& s) { s.password = "wrong"; }, PopFailure::Login},
        {"untrusted CA", [](auto& s) { s.caFile = testCertificates().otherCa.string(); }, PopFailure::Tls},
        {"STLS asked of the pop3s port", [](auto& s) { s.tls = pop3::TlsMode::StartTls; },
         PopFailure::Timeout},
        {"server name with a path", [](auto& s) { s.server = "127.0.0.1/x"; }, PopFailure::BadSettings},
    };
    for (const Case& c : cases) {
        auto settings = clientSettings(peer);
        // Set before the case's change. The STLS case waits this time out in full, so it sets how
        // long the test runs.
        settings.connectTimeout = scaled(std::chrono::seconds(2));
        c.change(settings);
        pop3::Session session(settings);
        std::vector<pop3::MailEntry> mails;
        const auto r = session.list(mails);
        EXPECT_EQ(r.failure, c.expected) << c.name << ": " << r.text;
        EXPECT_FALSE(r.text.empty()) << c.name;
        // The text must not hold the password the case used. For the first case that is the word
        // "wrong", so an error text containing that word would fail too, as would an empty
        // password in the settings, which is found in any text.
        EXPECT_EQ(r.text.find(settings.password), std::string::npos) << c.name;
    }
    EXPECT_EQ(peer.mailCount(), 1);
}

TEST(Pop3Session, AServerWithoutTlsNeverSeesThePassword) {
    Pop3Peer peer({Tls::None});
    ASSERT_TRUE(peer.started());
    auto settings = clientSettings(peer);
    pop3::Session session(settings);
    std::vector<pop3::MailEntry> mails;
    EXPECT_EQ(session.list(mails).failure, PopFailure::TlsRequired);
}

// A listener that takes connections and never says a word.
class SilentServer {
public:
    SilentServer() {
        // The port is left 0, so the system picks a free one and getsockname reads it back after
        // the bind. Nothing calls accept: the kernel completes connections from the listen queue
        // by itself, so a client connects and then waits for a greeting in vain.
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    // Tests declare the server before their session, so the listener is still open when the
    // session is destroyed.
    ~SilentServer() { close(fd_); }
    int port() const { return port_; }
    // Settings that reach this listener as a plain POP3 server.
    pop3::ServerSettings settings() const {
        pop3::ServerSettings s;
        s.server = "127.0.0.1";
        s.port = port_;
        s.user = "u";
        s.password = "p";
        return s;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(Pop3Session, ASilentServerEndsInATimeOut) {
    SilentServer silent;
    pop3::ServerSettings s = silent.settings();
    s.connectTimeout = std::chrono::milliseconds(600);
    const auto started = std::chrono::steady_clock::now();
    pop3::Session session(s);
    std::vector<pop3::MailEntry> mails;
    EXPECT_EQ(session.list(mails).failure, PopFailure::Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - started, tmv::test::scaled(std::chrono::seconds(5)));
}

TEST(Pop3Session, TheReplyTimeOutRunsOnTheSessionsClock) {
    SilentServer silent;
    pop3::ServerSettings s = silent.settings();
    // Far too long to be what ends the call, which leaves the reply time-out as the limit under
    // test.
    s.connectTimeout = std::chrono::minutes(5);
    s.replyTimeout = std::chrono::seconds(30);
    pop3::Session session(s);
    // Every reading of the clock moves it ten seconds on.
    auto fake = std::chrono::steady_clock::now();
    // Counted from one reading, three more readings make up the 30 seconds, so the time-out is
    // reached after a few turns of the waiting loop.
    session.setClock([&fake] { return fake += std::chrono::seconds(10); });
    const auto started = std::chrono::steady_clock::now();
    std::vector<pop3::MailEntry> mails;
    const auto r = session.list(mails);
    EXPECT_EQ(r.failure, PopFailure::Timeout) << r.text;
    // This is real time: a session that measured its 30 seconds on the system clock would overrun
    // the unscaled 10 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, tmv::test::scaled(std::chrono::seconds(10)));
}

TEST(Pop3Session, TheIdleHookCanStopACommand) {
    SilentServer silent;
    pop3::ServerSettings s = silent.settings();
    pop3::Session session(s);
    int calls = 0;
    // Calls 1 and 2 return true and call 3 returns false. The failure must then be Stopped, so
    // that a caller's wish to end is not told as a time-out.
    session.setIdleHook([&calls] { return ++calls < 3; });
    std::vector<pop3::MailEntry> mails;
    EXPECT_EQ(session.list(mails).failure, PopFailure::Stopped);
}

} // namespace
} // namespace tmv::test
