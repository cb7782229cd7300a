// The words a clerk is told for a server's refusal, from real refusals of
// the SMTP peer: a 4xx at any step is told as temporary, a 5xx as what to
// check; the last line carries the server's reply with its text.
#include "mail/send/SendFailureText.h"
#include "platform/mail/Message.h"
#include "platform/mail/SmtpSession.h"
#include "tests/support/OneLineServer.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tmv::test {
namespace {

namespace fs = std::filesystem;

// One message to a server on this host, without a login.
smtp::SendResult sendOneTo(int port) {
    smtp::ServerSettings settings;
    settings.server = "127.0.0.1";
    settings.port = port;
    settings.auth = smtp::AuthKind::None;
    smtp::Session session(settings);
    const std::string wire = smtp::buildMessage({"shop@example.jp", "a@example.jp", "件名", "本文"}, 1800000000);
    return session.send("shop@example.jp", "a@example.jp", wire);
}

struct RefusalCase {
    const char* name;
    SmtpPeerOptions options;
    bool temporary;
    const char* words;  // part of the words
    const char* reply;  // the last line
};

TEST(SendFailureText, EveryRefusalIsToldByItsKindWithTheServersReply) {
    const RefusalCase cases[] = {
        {"451 at MAIL", SmtpPeerOptions{.deferMail = true}, true, "一時的な拒否",
         "（サーバーの応答：MAIL 451 4.3.2 System not accepting network messages）"},
        {"450 at RCPT", SmtpPeerOptions{.deferRcpt = "a@"}, true, "一時的な拒否",
         "（サーバーの応答：RCPT 450 4.2.0 Mailbox busy, try again later）"},
        {"451 at the end of the data", SmtpPeerOptions{.failDataAt = 1}, true, "一時的な拒否",
         "（サーバーの応答：DATA 451 4.3.0 Try again later）"},
        {"530 at MAIL", SmtpPeerOptions{.refuseMail = true}, false, "差出人のアドレスを受け付けませんでした",
         "（サーバーの応答：MAIL 530 5.7.0 Authentication required）"},
        {"554 at the end of the data", SmtpPeerOptions{.refuseData = "a@"}, false, "タイトルと本文を確認してください",
         "（サーバーの応答：DATA 554 5.6.0 Message refused）"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpPeer peer(c.options);
        ASSERT_TRUE(peer.started());
        const auto result = sendOneTo(peer.port());
        ASSERT_NE(result.outcome, smtp::Outcome::Sent);
        EXPECT_EQ(result.temporary(), c.temporary);
        const std::string words = mail::sendFailureWords(result);
        EXPECT_NE(words.find(c.words), std::string::npos) << words;
        if (c.temporary) {
            EXPECT_EQ(words.find("確認してください"), std::string::npos) << words;
        }
        EXPECT_EQ(words.substr(words.rfind('\n') + 1), c.reply) << words << "\nreply: " << result.reply;
    }
}

// Refused for now before any mail is named (a 421 greeting): told as
// temporary, never as settings to check; a 554 greeting as what it is.
TEST(SendFailureText, AGreetingThatRefusesIsToldByItsKind) {
    const std::pair<const char*, bool> cases[] = {{"421 4.3.2 Service not available, try later\r\n", true},
                                                  {"554 5.7.1 No service for you\r\n", false}};
    for (const auto& [line, temporary] : cases) {
        SCOPED_TRACE(line);
        OneLineServer server(line);
        ASSERT_GT(server.port(), 0);
        const auto result = sendOneTo(server.port());
        ASSERT_NE(result.outcome, smtp::Outcome::Sent);
        const std::string words = mail::sendFailureWords(result);
        EXPECT_EQ(words.find("一時的な拒否") != std::string::npos, temporary) << words;
        if (temporary) {
            EXPECT_EQ(words.find("確認してください"), std::string::npos) << words;
        }
        EXPECT_NE(words.find(std::string(line).substr(0, 3)), std::string::npos) << words << "\nreply: " << result.reply;
    }
}

// What a user is told of a refusal asks refusedForNow(); temporary() is the
// send loop's decision to try a customer again, and only the loop asks it
// (words chosen by it miss a "not now" at the greeting or the login).
TEST(SendFailureText, OnlyTheSendLoopDecidesByTemporary) {
    const fs::path root = TMV_SOURCE_DIR;
    std::vector<std::string> askers;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            if (it.depth() == 0 && (name == "tests" || name.rfind("build", 0) == 0 || name.front() == '.'))
                it.disable_recursion_pending();
            continue;
        }
        const fs::path ext = it->path().extension();
        if ((ext == ".cpp" || ext == ".h") && readFile(it->path()).find(".temporary()") != std::string::npos)
            askers.push_back(fs::relative(it->path(), root).string());
    }
    EXPECT_EQ(askers, std::vector<std::string>{"mail/send/SendLoop.cpp"});
}

TEST(SendFailureText, AReplyLineIsShownAsPrintableTextOfBoundedLength) {
    EXPECT_EQ(smtp::replyLineText("554 bad\tthing\x01 \xE3\x81\x82"), "554 bad thing  ???");
    EXPECT_EQ(smtp::replyLineText(std::string(500, 'x')).size(), smtp::kMaxReplyText);
    smtp::SendResult r;
    r.command = "DATA";
    r.replyCode = 554;
    r.reply = "250 an earlier answer";
    EXPECT_EQ(smtp::replySummary(r), "DATA 554") << "a reply line of another answer is not shown";
}

} // namespace
} // namespace tmv::test
