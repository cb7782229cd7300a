// The message box without a screen: answers, the in-process hook and the
// environment transcript that started programs use.
#include "platform/ui/MessageBox.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tmv::ui {
namespace {

TEST(MessageBoxAnswers, DefaultButtonPicksTheNthButtonOfTheBox) {
    struct Case {
        Buttons buttons;
        int defaultButton;
        Answer expected;
    };
    const Case cases[] = {
        {Buttons::Ok, 1, Answer::Ok},
        {Buttons::Ok, 3, Answer::Ok}, // past the last button: the last one
        {Buttons::OkCancel, 2, Answer::Cancel},
        {Buttons::AbortRetryIgnore, 1, Answer::Abort},
        {Buttons::AbortRetryIgnore, 3, Answer::Ignore},
        {Buttons::YesNoCancel, 2, Answer::No},
        {Buttons::YesNoCancel, 3, Answer::Cancel},
        {Buttons::YesNo, 2, Answer::No},
        {Buttons::YesNo, 0, Answer::Yes},
        {Buttons::RetryCancel, 1, Answer::Retry},
    };
    for (const auto& c : cases) {
        MessageRequest r;
        r.buttons = c.buttons;
        r.defaultButton = c.defaultButton;
        EXPECT_EQ(defaultAnswer(r), c.expected)
            << "buttons " << static_cast<int>(c.buttons) << " default " << c.defaultButton;
    }
}

TEST(MessageBoxAnswers, ResultWords) {
    EXPECT_EQ(answerWord(Answer::Ok), "OK");
    EXPECT_EQ(answerWord(Answer::Cancel), "CAN");
    EXPECT_EQ(answerWord(Answer::Yes), "YES");
    EXPECT_EQ(answerWord(Answer::No), "NO");
    EXPECT_EQ(answerWord(Answer::Abort), "ABO");
    EXPECT_EQ(answerWord(Answer::Retry), "RET");
    EXPECT_EQ(answerWord(Answer::Ignore), "IGN");
}

TEST(MessageBoxHook, ReceivesTheRequestAndAnswersUntilCleared) {
    MessageRequest seen;
    setMessageHook([&](const MessageRequest& r) {
        seen = r;
        return Answer::No;
    });
    EXPECT_EQ(showMessage("削除しますか？", Buttons::YesNo, Icon::Question, "確認", 1), Answer::No);
    EXPECT_EQ(seen.text, "削除しますか？");
    EXPECT_EQ(seen.caption, "確認");
    EXPECT_EQ(seen.buttons, Buttons::YesNo);
    EXPECT_EQ(seen.icon, Icon::Question);
    EXPECT_EQ(seen.defaultButton, 1);
    setMessageHook({});
}

// Without hook, screen application or transcript (a console process), the
// message goes to stderr and the default button answers.
TEST(MessageBoxHook, WithoutAScreenTheDefaultButtonAnswers) {
    unsetenv("TMV_TEST_MESSAGES");
    QProcess console;
    console.start(QStringLiteral(TMV_MESSAGE_CONSOLE), {});
    ASSERT_TRUE(console.waitForFinished(tmv::test::scaledMs(30000)));
    EXPECT_EQ(console.exitCode(), 0);
    EXPECT_EQ(console.readAllStandardOutput().toStdString(), "NO\n");
    EXPECT_NE(console.readAllStandardError().toStdString().find("確認: 削除しますか？"), std::string::npos);
}

// The scripted answers exist only in a build with tests: the same message box
// compiled as the shop's programs are ignores the environment, shows its
// message and lets the default button answer.
TEST(MessageBoxHook, OnlyTestBuildsTakeScriptedAnswers) {
    tmv::test::TempHome home;
    struct Case {
        const char* program;
        const char* answer;
        bool transcript;
    };
    const Case cases[] = {{TMV_MESSAGE_CONSOLE, "YES\n", true}, {TMV_MESSAGE_CONSOLE_PLAIN, "NO\n", false}};
    for (const Case& c : cases) {
        const std::filesystem::path transcript = home / (std::filesystem::path(c.program).filename().string() + ".txt");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMV_TEST_MESSAGES", QString::fromStdString(transcript.string()));
        env.insert("TMV_TEST_ANSWERS", "YES");
        QProcess console;
        console.setProcessEnvironment(env);
        console.start(QString::fromUtf8(c.program), {});
        ASSERT_TRUE(console.waitForFinished(tmv::test::scaledMs(30000)));
        EXPECT_EQ(console.readAllStandardOutput().toStdString(), c.answer) << c.program;
        EXPECT_EQ(std::filesystem::exists(transcript), c.transcript) << c.program;
    }
}

class MessageBoxTranscript : public testing::Test {
protected:
    void SetUp() override {
        transcript_ = (home_ / "messages.txt").string();
        setenv("TMV_TEST_MESSAGES", transcript_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMV_TEST_MESSAGES");
        unsetenv("TMV_TEST_ANSWERS");
    }
    tmv::test::TempHome home_;
    std::string transcript_;
};

TEST_F(MessageBoxTranscript, WritesOneLinePerMessageAndAnswersFromTheScript) {
    setenv("TMV_TEST_ANSWERS", "no, yes,,RETRY,", 1);
    EXPECT_EQ(showMessage("1行目\r\n2行目", Buttons::YesNo, Icon::Question, "確認"), Answer::No);
    EXPECT_EQ(showMessage("続けますか\n？", Buttons::YesNoCancel, Icon::None, "確認", 3), Answer::Yes);
    // An empty word: the default button.
    EXPECT_EQ(showMessage("保存します", Buttons::OkCancel, Icon::None, "保存", 2), Answer::Cancel);
    // A word the box does not offer: the default button, not a made-up answer.
    EXPECT_EQ(showMessage("終了します", Buttons::Ok, Icon::Information, "終了"), Answer::Ok);
    // Past the end of the script: the default button. Without a caption the
    // program's name heads the line (another test of this process may have
    // named the program: it is named here).
    const QString named = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("TMVL010"));
    EXPECT_EQ(showMessage("メニューからしか起動できません", Buttons::YesNo, Icon::None, "", 2), Answer::No);
    QCoreApplication::setApplicationName(named);

    const std::string self = "TMVL010";
    EXPECT_EQ(tmv::test::readFile(transcript_), "確認\t1行目\\n2行目\n"
                                                "確認\t続けますか\\n？\n"
                                                "保存\t保存します\n"
                                                "終了\t終了します\n" +
                                                    self + "\tメニューからしか起動できません\n");
}

TEST_F(MessageBoxTranscript, ScriptContinuesAfterTheMessagesOfEarlierPrograms) {
    // Two messages were answered by a program that ran before this one.
    tmv::test::writeFile(transcript_, "A\tfirst\nB\tsecond\n");
    setenv("TMV_TEST_ANSWERS", "OK,OK,NO", 1);
    EXPECT_EQ(showMessage("third", Buttons::YesNo, Icon::None, "C"), Answer::No);
    EXPECT_EQ(tmv::test::readFile(transcript_), "A\tfirst\nB\tsecond\nC\tthird\n");
}

TEST_F(MessageBoxTranscript, InProcessHookTakesPrecedence) {
    setMessageHook([](const MessageRequest&) { return Answer::Cancel; });
    EXPECT_EQ(showMessage("x", Buttons::OkCancel), Answer::Cancel);
    setMessageHook({});
    EXPECT_FALSE(std::filesystem::exists(transcript_));
}

} // namespace
} // namespace tmv::ui
