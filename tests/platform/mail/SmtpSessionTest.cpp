// SMTP sending against a real peer on loopback: plain, STARTTLS and implicit
// TLS, login, refusals by command, a mute server and a server that is down,
// and the message text the suite builds.
#include "platform/mail/SmtpSession.h"
#include "platform/mail/Message.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tmv::test {
namespace {

using smtp::AuthKind;
using smtp::Failure;
using smtp::Outcome;
using Mode = SmtpPeerOptions::Mode;

// Builds a message from the shop address, the same one the tests use as envelope sender. A build
// error is recorded here, at its source, rather than showing up later as a puzzling send failure.
std::string message(const std::string& to, const std::string& subject = "ご案内 ★テスト★",
                    const std::string& body = "山田様\r\nいつもありがとうございます。\r\n") {
    std::string error;
    const std::string text =
        smtp::buildMessage({"shop@example.jp", to, subject, body}, std::time(nullptr), &error);
    EXPECT_EQ(error, "");
    return text;
}

// Account, password and CA file stay at their defaults; a test that logs in or uses TLS fills them
// in before it creates the session.
smtp::ServerSettings settingsFor(const SmtpPeer& peer, AuthKind auth = AuthKind::None) {
    smtp::ServerSettings s;
    s.server = "127.0.0.1";
    s.port = peer.port();
    s.auth = auth;
    // A loopback peer answers at once; the bounds only end a hang.
    s.connectTimeout = scaled(std::chrono::seconds(3));
    s.messageTimeout = scaled(std::chrono::seconds(10));
    return s;
}

TEST(SmtpMessage, SubjectAndBodyReachThePeerDecodedWithTheSuitesHeaders) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    // The subject below is 40 characters of three UTF-8 bytes each, 120 bytes in all. That is more
    // than one encoded word of a mail header may carry, so it must be split and still decode to
    // the same text, with no character damaged at a join.
    smtp::Session session(settingsFor(peer));
    const std::string subject =
        "【重要】とても長い件名のお知らせ、ポイントが失効します。お早めにご来店ください！";
    const auto result = session.send("shop@example.jp", "a@example.jp", message("a@example.jp", subject));
    ASSERT_EQ(result.outcome, Outcome::Sent) << result.text;
    const auto mails = peer.messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].envelopeFrom, "shop@example.jp");
    EXPECT_EQ(mails[0].envelopeTo, "a@example.jp");
    EXPECT_EQ(mails[0].subject, subject);
    EXPECT_EQ(mails[0].body, "山田様\r\nいつもありがとうございます。\r\n");
    EXPECT_EQ(mails[0].headers.at("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(mails[0].headers.at("MIME-Version"), "1.0");
    EXPECT_TRUE(mails[0].headers.count("Date"));
    EXPECT_NE(mails[0].headers.at("Message-ID").find("@example.jp>"), std::string::npos);
    // An empty line sent as CR LF CR LF has no two line feeds side by side, so a hit would mean
    // that a bare line feed went out.
    for (const auto& line : {mails[0].raw})
        EXPECT_EQ(line.find("\n\n"), std::string::npos);
}

TEST(SmtpMessage, OneConnectionCarriesARunOfMessages) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    smtp::Session session(settingsFor(peer));
    for (const char* to : {"a@example.jp", "b@example.jp", "c@example.jp"})
        ASSERT_EQ(session.send("shop@example.jp", to, message(to)).outcome, Outcome::Sent);
    EXPECT_EQ(peer.messages().size(), 3u);
    // A session that connected anew for each message would count 3 here.
    EXPECT_EQ(peer.connections(), 1);
}

// One way to reach TLS and log in. The peer's mode and the client's kind of login are set apart,
// since the same login kind may have to work with both STARTTLS and implicit TLS.
struct TlsCase {
    const char* name;
    Mode mode;
    AuthKind auth;
    // Whether the peer's port is entered in the client's list of implicit TLS ports. The peer
    // listens on a port that the client could not otherwise know to be one where TLS starts at
    // once.
    bool listPortAsImplicit;
};

class SmtpTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(SmtpTls, LoginOverTlsWithTheCertificateChecked) {
    const auto& c = GetParam();
    SmtpPeerOptions options;
    // The options are complete before the peer is created from them; the client then takes its
    // account and password from the same object, so both sides agree.
    options.mode = c.mode;
    options.login = true;
    SmtpPeer peer(options);
    ASSERT_TRUE(peer.started());
    auto s = settingsFor(peer, c.auth);
    s.account = options.user;
    s.password = options.password;
    // The peer's certificate is signed by a test CA, so the check can only succeed when that CA is
    // named here.
    s.caFile = testCertificates().caFile.string();
    if (c.listPortAsImplicit)
        s.implicitTlsPorts = {465, peer.port()};
    smtp::Session session(s);
    const auto result = session.send("shop@example.jp", "a@example.jp", message("a@example.jp"));
    EXPECT_EQ(result.outcome, Outcome::Sent) << result.text;
    EXPECT_EQ(peer.messages().size(), 1u);
}

// LoginTls appears twice because it must work over STARTTLS and over implicit TLS. The names
// become part of the test names, so they must be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Modes, SmtpTls,
    ::testing::Values(TlsCase{"Mode1StartTls", Mode::StartTls, AuthKind::Login, false},
                      TlsCase{"Mode2StartTls", Mode::StartTls, AuthKind::LoginTls, false},
                      TlsCase{"Mode2Implicit", Mode::Implicit, AuthKind::LoginTls, true}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A peer set to fail in one way, the client's settings, and how the session must report it. The
// outcome is the broad class and the failure the step that went wrong.
struct FailCase {
    const char* name;
    SmtpPeerOptions options;
    AuthKind auth;
    std::string caFile;   // "ca", "other" or ""
    std::string password; // the client's password
    Outcome outcome;
    Failure failure;
    bool recipientTried; // did any RCPT reach the peer
    // Last and defaulted, so that only the cases with a temporary refusal need to spell it out.
    bool temporary = false; // refused for now: worth trying again later
};

class SmtpFailures : public ::testing::TestWithParam<FailCase> {};

// Sends one message to a peer that fails at a chosen point. Besides the class of the failure it
// checks how far the dialogue got, that no message was accepted, that the call ended in time and
// that no password shows in the text.
TEST_P(SmtpFailures, AreClassedByWhatFailed) {
    const auto& c = GetParam();
    SmtpPeer peer(c.options);
    ASSERT_TRUE(peer.started());
    auto s = settingsFor(peer, c.auth);
    // Shorter than the helper's value because the mute peer makes the client wait it out.
    s.connectTimeout = std::chrono::milliseconds(1500);
    if (c.auth != AuthKind::None) {
        s.account = c.options.user;
        s.password = c.password;
    }
    // Without this the client would wait for a plain greeting from a peer that expects TLS at
    // once, and the case would end in a time-out instead of a certificate failure.
    if (c.options.mode == Mode::Implicit)
        s.implicitTlsPorts = {peer.port()};
    // An empty value leaves the CA file unset. The case UntrustedImplicit relies on that: the test
    // CA is then unknown to the client and the certificate must be refused.
    if (c.caFile == "ca")
        s.caFile = testCertificates().caFile.string();
    else if (c.caFile == "other")
        s.caFile = testCertificates().otherCa.string();
    smtp::Session session(s);
    const auto started = std::chrono::steady_clock::now();
    // The recipient must begin with "bad@", since the refusing peers match on that text; with
    // another address they would accept the message.
    const auto result = session.send("shop@example.jp", "bad@example.jp", message("bad@example.jp"));
    EXPECT_EQ(result.outcome, c.outcome) << result.text;
    EXPECT_EQ(result.failure, c.failure) << result.text;
    EXPECT_LT(std::chrono::steady_clock::now() - started, tmv::test::scaled(std::chrono::seconds(8)));
    EXPECT_TRUE(peer.messages().empty());
    // Tells a refusal of the recipient or the data from one that came earlier. For Mail530 no RCPT
    // may follow the refused MAIL, and where TLS or login fails no recipient may be named at all.
    EXPECT_EQ(!peer.rcptAttempts().empty(), c.recipientTried);
    EXPECT_EQ(result.temporary(), c.temporary) << result.text;
    // These two are the passwords written in the case table. A case with a new password needs its
    // own check here.
    EXPECT_EQ(result.text.find("peer-secret"), std::string::npos);
    EXPECT_EQ(result.text.find("wrong-secret"), std::string::npos);
}

SmtpPeerOptions opts(Mode mode, bool login = false) {
    SmtpPeerOptions o;
    o.mode = mode;
    o.login = login;
    return o;
}
// Makes a peer that refuses at one command. The words are compared whole, so "rcpt" does not catch
// "rcpt450", and a word not listed ends in the last branch, a refused MAIL.
SmtpPeerOptions refusing(const char* what) {
    SmtpPeerOptions o;
    if (std::string(what) == "rcpt")
        o.refuseRcpt = "bad@";
    else if (std::string(what) == "data")
        o.refuseData = "bad@";
    else if (std::string(what) == "rcpt450")
        o.deferRcpt = "bad@";
    else if (std::string(what) == "reset")
        o.resetAtMail = "all";
    else
        o.refuseMail = true;
    return o;
}

// Rcpt550 and Rcpt450 fail at the same command but differ: the first is a final refusal of the
// recipient, the second is OtherFailed and temporary. Against a peer without TLS, Login gives
// NoTlsForLogin and LoginTls gives TlsRequired. Trouble with the connection, TLS or login is
// ConnectionFailed, whereas a refused sender or refused data is OtherFailed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpFailures,
    ::testing::Values(FailCase{"Rcpt550", refusing("rcpt"), AuthKind::None, "", "", Outcome::RecipientRefused,
                               Failure::Recipient, true},
                      FailCase{"Data554", refusing("data"), AuthKind::None, "", "", Outcome::OtherFailed,
                               Failure::Data, true},
                      FailCase{"Mail530", refusing("mail"), AuthKind::None, "", "", Outcome::OtherFailed,
                               Failure::Sender, false},
                      FailCase{"Rcpt450", refusing("rcpt450"), AuthKind::None, "", "", Outcome::OtherFailed,
                               Failure::Recipient, true, true},
                      FailCase{"ResetAtMail", refusing("reset"), AuthKind::None, "", "",
                               Outcome::ConnectionFailed, Failure::Broken, false},
                      FailCase{"UntrustedCertificate", opts(Mode::StartTls, true), AuthKind::Login, "other",
                               "peer-secret", Outcome::ConnectionFailed, Failure::Tls, false},
                      FailCase{"UntrustedImplicit", opts(Mode::Implicit, true), AuthKind::LoginTls, "",
                               "peer-secret", Outcome::ConnectionFailed, Failure::Tls, false},
                      FailCase{"WrongPassword", opts(Mode::StartTls, true), AuthKind::Login, "ca",
                               "wrong-secret", Outcome::ConnectionFailed, Failure::Login, false},
                      FailCase{"Mode1WithoutTlsNeverLogsIn", opts(Mode::Plain, true), AuthKind::Login, "",
                               "peer-secret", Outcome::ConnectionFailed, Failure::NoTlsForLogin, false},
                      FailCase{"Mode2WithoutTls", opts(Mode::Plain, true), AuthKind::LoginTls, "",
                               "peer-secret", Outcome::ConnectionFailed, Failure::TlsRequired, false},
                      FailCase{"MuteServer", opts(Mode::Mute), AuthKind::None, "", "",
                               Outcome::ConnectionFailed, Failure::Timeout, false}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(SmtpMessage, AConnectionBrokenByTheServerIsToldAsABreakAndTheNextMessageConnectsAgain) {
    SmtpPeerOptions o;
    // The peer breaks the connection at the second message only: the first send works, the second
    // meets the break and the third must find a working server again.
    o.resetAtMail = "2";
    SmtpPeer peer(o);
    ASSERT_TRUE(peer.started());
    smtp::Session session(settingsFor(peer));
    ASSERT_EQ(session.send("shop@example.jp", "a@example.jp", message("a@example.jp")).outcome, Outcome::Sent);
    const auto broken = session.send("shop@example.jp", "b@example.jp", message("b@example.jp"));
    EXPECT_EQ(broken.outcome, Outcome::ConnectionFailed) << broken.text;
    // The break came at MAIL, before any message text was sent, so the message cannot have been
    // delivered and sending it again makes no duplicate.
    EXPECT_FALSE(broken.dataEnded);
    // The text must speak of the broken connection and not of the sender, though the break
    // happened while the sender was being named.
    EXPECT_NE(broken.text.find("接続が切れました"), std::string::npos) << broken.text;
    EXPECT_EQ(broken.text.find("差出人"), std::string::npos) << broken.text;
    EXPECT_EQ(session.send("shop@example.jp", "b@example.jp", message("b@example.jp")).outcome, Outcome::Sent);
    EXPECT_EQ(peer.resets(), 1);
    // One connection carried the first message and the break, the other the last message. The
    // failed send does not reconnect by itself; that is left to the next one.
    EXPECT_EQ(peer.connections(), 2);
}

TEST(SmtpMessage, TheEndOfASessionDoesNotWaitForTheAnswerToQuit) {
    SmtpPeerOptions o;
    o.silentAtQuit = true;
    SmtpPeer peer(o);
    ASSERT_TRUE(peer.started());
    auto s = settingsFor(peer);
    // Long on purpose, so that a session waiting for the reply to QUIT would clearly overrun the
    // limit below.
    s.messageTimeout = std::chrono::seconds(30);
    std::chrono::steady_clock::time_point ending;
    {
        smtp::Session session(s);
        ASSERT_EQ(session.send("shop@example.jp", "a@example.jp", message("a@example.jp")).outcome, Outcome::Sent);
        // Taken as the last step inside the block, so the time measured after it is that of the
        // session's destructor. The variable lives outside the block to be readable there.
        ending = std::chrono::steady_clock::now();
    }
    // Well under the 30 s a wait for the silent reply would take, also on a
    // loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - ending,
              std::min<std::chrono::steady_clock::duration>(scaled(std::chrono::seconds(3)), std::chrono::seconds(20)));
    // The QUIT itself still went out.
    const auto limit = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(5));
    // The session does not wait for the peer, so the peer may note the QUIT a little after the
    // destructor returns. The file is polled every 20 ms up to a limit instead of being looked for
    // once.
    while (!std::filesystem::exists(peer.folder() / "quit.log") && std::chrono::steady_clock::now() < limit)
        usleep(20000);
    EXPECT_TRUE(std::filesystem::exists(peer.folder() / "quit.log"));
}

// When RCPT is refused, MAIL has already opened a transaction on the server. The session has to
// get out of it before the next message, or the next MAIL would come in the middle of the old one.
TEST(SmtpMessage, AfterARefusedRecipientTheNextMessageGoesOut) {
    SmtpPeerOptions o;
    o.refuseRcpt = "bad@";
    SmtpPeer peer(o);
    ASSERT_TRUE(peer.started());
    smtp::Session session(settingsFor(peer));
    EXPECT_EQ(session.send("shop@example.jp", "bad@example.jp", message("bad@example.jp")).outcome,
              Outcome::RecipientRefused);
    EXPECT_EQ(session.send("shop@example.jp", "good@example.jp", message("good@example.jp")).outcome,
              Outcome::Sent);
    // Exactly one message shows that the refused one did not slip through along with the good one.
    ASSERT_EQ(peer.messages().size(), 1u);
    EXPECT_EQ(peer.messages()[0].envelopeTo, "good@example.jp");
}

TEST(SmtpMessage, AServerThatIsDownIsAConnectionError) {
    // A port that was free a moment ago and has no listener now.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port. The number must be read back before the socket is
    // closed; as nothing ever listened on it, a connection there is refused at once.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    smtp::ServerSettings s;
    s.server = "127.0.0.1";
    s.port = ntohs(addr.sin_port);
    smtp::Session session(s);
    const auto result = session.send("shop@example.jp", "a@example.jp", message("a@example.jp"));
    EXPECT_EQ(result.outcome, Outcome::ConnectionFailed);
    EXPECT_EQ(result.failure, Failure::Connect);
}

TEST(SmtpMessage, ServerSettingsThatAreNoHostNameAreRefusedBeforeAnyConnection) {
    // Each entry breaks a host name in one way: empty, with a path, a user, a blank, a leading
    // dash or a port. A failure of kind BadServerName, not Connect, shows that the name itself was
    // turned down.
    for (const char* server : {"", "host/path", "user@host", "host name", "-x", "host:25"}) {
        smtp::ServerSettings s;
        s.server = server;
        smtp::Session session(s);
        const auto result = session.send("shop@example.jp", "a@example.jp", message("a@example.jp"));
        EXPECT_EQ(result.failure, Failure::BadServerName) << server;
    }
}

TEST(SmtpMessage, AddressesAndHeadersThatCouldAlterTheDialogueAreRefused) {
    struct Case {
        const char* address;
        bool safe;
    };
    // The address goes into a command between angle brackets. The third entry would close the
    // bracket, end the line and add a second RCPT, so line breaks, blanks and brackets are
    // refused. So are addresses outside ASCII and those without exactly one @ that has text on
    // both sides.
    for (const auto& c : std::initializer_list<Case>{{"a@example.jp", true},
                                                     {"a.b-c_d+e@sub.example.co.jp", true},
                                                     {"x@example.jp>\r\nRCPT TO:<postmaster", false},
                                                     {"x@example.jp\n", false},
                                                     {"x\t@example.jp", false},
                                                     {"x @example.jp", false},
                                                     {"山田@example.jp", false},
                                                     {"<x@example.jp>", false},
                                                     {"a@b@example.jp", false},
                                                     {"@example.jp", false},
                                                     {"a@", false},
                                                     {"", false}})
        EXPECT_EQ(smtp::wireSafeAddress(c.address), c.safe) << c.address;
    std::string error;
    // The line break in the subject would start a Bcc header of its own. Building must give an
    // empty text together with an error, never a message with the offending part cut out.
    EXPECT_EQ(smtp::buildMessage({"shop@example.jp", "a@example.jp", "件名\r\nBcc: x@example.jp", "本文"}, 0,
                                 &error),
              "");
    EXPECT_NE(error, "");
    // The same rule holds for the recipient, here with only a line break at its end.
    EXPECT_EQ(smtp::buildMessage({"shop@example.jp", "a@example.jp\r\n", "件名", "本文"}, 0, &error), "");
    EXPECT_FALSE(smtp::headerSafe("a\x7f"));
    // These two bytes are the UTF-8 form of U+0085, a control character that also means a new
    // line. A check for bytes below 0x20 would miss it, and DEL in the line above as well.
    EXPECT_FALSE(smtp::headerSafe("a\xc2\x85"));
    // Japanese text, the wide space U+3000 and the plain blank are all allowed, so the check must
    // not refuse bytes merely for being above 0x7f.
    EXPECT_TRUE(smtp::headerSafe("全角　スペース ok"));
}

// A server that falls silent, after the whole message or before it: the
// call ends within the message time-out and a few seconds, the connection is
// given up without waiting for an answer to QUIT, and the session is ended
// just as quickly.
struct SilentCase {
    const char* name;
    bool afterData;
};

class SmtpSilentServer : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SmtpSilentServer, EndsTheCallAndTheConnectionWithinTheTimeOut) {
    SmtpPeerOptions o;
    o.silentAfterData = GetParam().afterData;
    // The opposite of the line before, so each case has exactly one point of silence.
    o.silentAtRcpt = !GetParam().afterData;
    SmtpPeer peer(o);
    ASSERT_TRUE(peer.started());
    auto s = settingsFor(peer);
    s.messageTimeout = std::chrono::seconds(2);
    // Both limits below count from here: the first covers one send, the second that send plus the
    // two of the next block.
    const auto started = std::chrono::steady_clock::now();
    {
        smtp::Session session(s);
        const auto result = session.send("shop@example.jp", "a@example.jp", message("a@example.jp"));
        EXPECT_EQ(result.outcome, Outcome::ConnectionFailed) << result.text;
        EXPECT_EQ(result.failure, Failure::Timeout) << result.text;
    } // the run stops and its session ends at once
    EXPECT_LT(std::chrono::steady_clock::now() - started, tmv::test::scaled(std::chrono::seconds(7)));
    {
        // A message after the failure does not wait on the dead connection.
        smtp::Session session(s);
        // The results are left unchecked, since both sends meet the same silence; what counts is
        // the time and the number of connections. With a time-out of 2 s each, the three sends
        // take about 6 s, well inside the 20.
        session.send("shop@example.jp", "a@example.jp", message("a@example.jp"));
        session.send("shop@example.jp", "b@example.jp", message("b@example.jp"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, tmv::test::scaled(std::chrono::seconds(20)));
    // One connection from the first session and two from the second. A count of 2 would mean that
    // the last message was tried on the connection that had already fallen silent.
    EXPECT_EQ(peer.connections(), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, SmtpSilentServer,
                         ::testing::Values(SilentCase{"AfterTheEndOfData", true}, SilentCase{"BeforeData", false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace tmv::test
