/*
 * Runs SP_ChkCustomerInput against a live Qt form and pins down three things: the result string,
 * the messages shown and the field left with the focus. EditForm starts out with values that pass,
 * and each case overrides just the fields it is about before the fixture's check() hands the form
 * over. The hard errors are rows of one parameter table, while the questions about the e-mail
 * address have a test each, with the answers queued in a MessageRecorder before the check runs.
 * The address error state outlives a single check, so the fixture resets it before and after each
 * test.
 */
#include "customers/Validation.h"

#include "customers/BadAddrList.h"
#include "customers/MailCheck.h"
#include "foundation/AddrErr.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/ImText.h"
#include "tests/customers/LookupSupport.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tmv::customers {
namespace {

namespace fs = std::filesystem;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The entry fields of the customer edit screen that the check reads, filled
// with a customer that passes every step.
class EditForm : public QWidget {
public:
    // The object names are what focused() reports, and they are also the keys of fields_. A field
    // that a case sets or reads must be in this list, because fields_.at() throws
    // std::out_of_range for an unknown name.
    EditForm() {
        auto* layout = new QVBoxLayout(this);
        for (const char* name :
             {"txtKhSeib", "txtKhBart_gg", "txtKhBart_yy", "txtKhBart_mm", "txtKhBart_dd", "txtEmaOsr",
              "txtDmmOsr", "txtKhNamZ", "txtKhADD1", "txtEmaAdr", "txtEmaSbt", "txtKhNenS"}) {
            auto* field = new ui::ImText(this);
            field->setObjectName(QString::fromLatin1(name));
            layout->addWidget(field);
            fields_[name] = field;
        }
        set({{"txtKhSeib", "1"},
             {"txtKhBart_gg", "S"},
             {"txtKhBart_yy", "50"},
             {"txtKhBart_mm", "01"},
             {"txtKhBart_dd", "25"},
             {"txtEmaOsr", "2"},
             {"txtDmmOsr", "1"},
             {"txtKhNamZ", "山田太郎"},
             {"txtKhADD1", "東京都千代田区"},
             {"txtEmaAdr", ""},
             {"txtEmaSbt", ""},
             {"txtKhNenS", "30"}});
        // Qt gives the keyboard focus only inside an active window, so the form is shown, made
        // active and its pending events are handled before a test runs the check.
        show();
        activateWindow();
        QApplication::setActiveWindow(this);
        QCoreApplication::processEvents();
    }
    // Overrides just the named fields; the others keep the values they had. A case can therefore
    // change one input of the passing customer and blame the outcome on it.
    void set(const Fields& values) {
        for (const auto& [name, value] : values)
            fields_.at(name)->SetText(QString::fromStdString(value));
    }
    std::string text(const std::string& name) const { return fields_.at(name)->text().toStdString(); }
    // Empty when no field of the form has been given the focus.
    std::string focused() const {
        // The field the check gave the focus to (also while another window,
        // such as the warning window just closed, is still the active one).
        QWidget* w = focusWidget();
        return w ? w->objectName().toStdString() : std::string();
    }

private:
    // The pointers are borrowed: each field is a Qt child of the form and is deleted with it.
    std::map<std::string, ui::ImText*> fields_;
};

class Validation : public ::testing::Test {
protected:
    // The folder is created but left empty, so a test starts with no listed address unless it
    // writes the list file itself.
    void SetUp() override {
        foundation::addrErrReset();
        addrErrCheckReset();
        elog = home / "ELOG";
        fs::create_directories(elog);
    }
    void TearDown() override {
        foundation::addrErrReset();
        addrErrCheckReset();
    }
    // The check reports through its last argument, "OK" or "NG"; the string starts empty, so a run
    // that set nothing would match neither.
    std::string check(EditForm& form) {
        std::string result;
        SP_ChkCustomerInput(&form, elog, result);
        return result;
    }

    test::TempHome home;
    fs::path elog;
};

// ---- the hard errors --------------------------------------------------------

struct BadInput {
    // Laid over the passing customer of EditForm; an empty list tests that customer unchanged.
    Fields fields;
    const char* message; // "" when the input passes
    // Object name of the field expected to have the focus; not compared when the input passes.
    const char* focus;
};

class ValidationMessages : public Validation, public ::testing::WithParamInterface<BadInput> {};

TEST_P(ValidationMessages, StopsAtTheFirstFindingWithItsMessageAndFocus) {
    const BadInput& c = GetParam();
    EditForm form;
    form.set(c.fields);
    // Has to exist before the check runs, because it collects the messages the check shows.
    test::MessageRecorder messages;
    const std::string result = check(form);
    // Wrapped in std::string because comparing the bare pointers would compare addresses, not
    // text.
    if (std::string(c.message).empty()) {
        EXPECT_EQ(result, "OK");
        EXPECT_TRUE(messages.texts().empty());
        return;
    }
    EXPECT_EQ(result, "NG");
    // Exactly one message shows that the check stopped at its first finding. It is an ASSERT
    // because the lines below index the first element.
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, c.message);
    EXPECT_EQ(messages.messages[0].icon, ui::Icon::Critical);
    EXPECT_EQ(form.focused(), c.focus);
}

// The starting customer is S 50-01-25. S 63 is 1988, a leap year, yet 02-30 is still refused; R 06
// is 2024, so 02-29 passes, while R 07 is 2025 and fails. A date that is wrong as a whole puts the
// focus on the month. A month of "00" passes, and a day of 32 is refused even with no month. Name
// and first address line are required only while txtDmmOsr is "1", and a full-width space counts
// as blank there.
INSTANTIATE_TEST_SUITE_P(
    Fields, ValidationMessages,
    ::testing::Values(
        BadInput{{}, "", ""}, BadInput{{{"txtKhSeib", " "}}, "", ""},
        BadInput{{{"txtKhSeib", "3"}}, "その値は選択できません", "txtKhSeib"},
        BadInput{{{"txtKhBart_yy", "5a"}}, "数字以外入力できません", "txtKhBart_yy"},
        BadInput{{{"txtKhBart_mm", "x"}}, "数字以外入力できません", "txtKhBart_mm"},
        BadInput{{{"txtKhBart_dd", "1x"}}, "数字以外入力できません", "txtKhBart_dd"},
        BadInput{{{"txtKhBart_mm", "13"}}, "あり得ない月です", "txtKhBart_mm"},
        BadInput{{{"txtKhBart_mm", "00"}}, "", ""},
        BadInput{{{"txtKhBart_mm", ""}, {"txtKhBart_dd", "32"}}, "あり得ない日です", "txtKhBart_dd"},
        BadInput{{{"txtKhBart_gg", "s"}}, "その値は選択できません", "txtKhBart_gg"},
        BadInput{{{"txtKhBart_gg", "X"}}, "その値は選択できません", "txtKhBart_gg"},
        BadInput{{{"txtKhBart_yy", ""}}, "元号が入力されていますので、年も入力してください", "txtKhBart_yy"},
        BadInput{{{"txtKhBart_gg", ""}, {"txtKhBart_mm", ""}, {"txtKhBart_dd", ""}},
                 "年が入力されていますので、元号も入力してください",
                 "txtKhBart_gg"},
        BadInput{{{"txtKhBart_yy", "63"}, {"txtKhBart_mm", "02"}, {"txtKhBart_dd", "30"}},
                 "日付が不正です",
                 "txtKhBart_mm"},
        BadInput{{{"txtKhBart_mm", ""}, {"txtKhBart_dd", ""}}, "", ""}, // only a year
        BadInput{
            {{"txtKhBart_gg", "H"}, {"txtKhBart_yy", "01"}, {"txtKhBart_mm", "01"}, {"txtKhBart_dd", "05"}},
            "",
            ""},                                                           // before 平成 began: accepted
        BadInput{{{"txtKhBart_gg", "T"}, {"txtKhBart_yy", "99"}}, "", ""}, // 2010: accepted
        BadInput{
            {{"txtKhBart_gg", "R"}, {"txtKhBart_yy", "01"}, {"txtKhBart_mm", "05"}, {"txtKhBart_dd", "01"}},
            "",
            ""},
        BadInput{
            {{"txtKhBart_gg", "R"}, {"txtKhBart_yy", "06"}, {"txtKhBart_mm", "02"}, {"txtKhBart_dd", "29"}},
            "",
            ""},
        BadInput{
            {{"txtKhBart_gg", "R"}, {"txtKhBart_yy", "07"}, {"txtKhBart_mm", "02"}, {"txtKhBart_dd", "29"}},
            "日付が不正です",
            "txtKhBart_mm"},
        BadInput{{{"txtEmaOsr", ""}}, "選択してください", "txtEmaOsr"},
        BadInput{{{"txtEmaOsr", "4"}}, "その値は選択できません", "txtEmaOsr"},
        BadInput{{{"txtDmmOsr", ""}}, "選択してください", "txtDmmOsr"},
        BadInput{{{"txtKhNamZ", "　"}}, "ＤＭ送付をする場合\n名前は省略できません", "txtKhNamZ"},
        BadInput{{{"txtKhADD1", ""}}, "ＤＭ送付をする場合\n住所１は省略できません", "txtKhADD1"},
        BadInput{{{"txtDmmOsr", "2"}, {"txtKhNamZ", ""}, {"txtKhADD1", ""}}, "", ""},
        BadInput{
            {{"txtEmaOsr", "1"}}, "メールお知らせをする場合\nメールアドレスは省略できません", "txtEmaAdr"},
        BadInput{{{"txtEmaSbt", "3"}}, "その値は選択できません", "txtEmaSbt"},
        BadInput{{{"txtKhNenS", "-5"}}, "数字以外は指定できません(マイナスも指定できません)", "txtKhNenS"}));

// ---- the questions about the e-mail address -------------------------------------

TEST_F(Validation, KeptBadSyntaxGoesOnAndAKindWithoutGuessIsCleared) {
    EditForm form;
    form.set({{"txtEmaAdr", "taro.example.com"}, {"txtEmaSbt", "1"}});
    test::MessageRecorder messages;
    // Answers are used in the order the questions come. No keeps the address without an @ and lets
    // the check go on; Yes to the second question then empties the kind, since no kind is
    // suggested for such an address. The result is still NG because a field was changed.
    messages.answers = {ui::Answer::No, ui::Answer::Yes};
    EXPECT_EQ(check(form), "NG");
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{"メールアドレスが間違っているかもしれません。修正しますか？",
                                        "メール種別が 1 と入力していますが\n\n自動修正しますか？"}));
    // The questions are told apart from the hard errors by their Yes/No buttons and the
    // Information icon, where the errors use Critical.
    EXPECT_EQ(messages.messages[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(messages.messages[0].icon, ui::Icon::Information);
    EXPECT_EQ(form.text("txtEmaSbt"), "");
    EXPECT_EQ(form.focused(), "txtEmaSbt");
}

TEST_F(Validation, BadSyntaxCorrectedByTheUser) {
    EditForm form;
    form.set({{"txtEmaAdr", "ta ro@example.com"}});
    test::MessageRecorder messages;
    // Yes means the user will correct the address by hand: the check stops here with the text
    // untouched and the focus on it, and the missing kind is not asked about.
    messages.answers = {ui::Answer::Yes};
    EXPECT_EQ(check(form), "NG");
    EXPECT_EQ(messages.texts().size(), 1u);
    EXPECT_EQ(form.text("txtEmaAdr"), "ta ro@example.com");
    EXPECT_EQ(form.focused(), "txtEmaAdr");
}

TEST_F(Validation, CapitalsAfterTheAtAreLowerCasedOnYes) {
    EditForm form;
    form.set({{"txtEmaAdr", "Taro@Example.COM"}, {"txtEmaSbt", "1"}});
    test::MessageRecorder messages;
    // Yes makes the check rewrite the field and still end with NG, so the user has to save once
    // more.
    messages.answers = {ui::Answer::Yes};
    EXPECT_EQ(check(form), "NG");
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"メールアドレスの @ から後に大文字があります。\n"
                                                          "@ から後は小文字が多いので確認します。\n"
                                                          "小文字に変換しますか？"}));
    // Only the part after the @ changes; the capital T before it stays.
    EXPECT_EQ(form.text("txtEmaAdr"), "Taro@example.com");
    EXPECT_EQ(form.focused(), "txtEmaAdr");

    // Saving again runs the whole check anew: now it passes.
    test::MessageRecorder again;
    // The address now has no capitals after the @, and kind 1 agrees with the guess for
    // example.com, so neither question comes up again.
    EXPECT_EQ(check(form), "OK");
    EXPECT_TRUE(again.texts().empty());
}

TEST_F(Validation, MissingKindIsSetFromTheGuessThenPasses) {
    EditForm form;
    // With txtEmaOsr at "1" an address is required; having one lets the check get as far as the
    // blank kind.
    form.set({{"txtEmaOsr", "1"}, {"txtEmaAdr", "taro@docomo.ne.jp"}});
    test::MessageRecorder messages;
    messages.answers = {ui::Answer::Yes};
    EXPECT_EQ(check(form), "NG");
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{
                  "メール種別が入力されていませんが \n2:携帯 と思われます。\n自動設定しますか？"}));
    EXPECT_EQ(form.text("txtEmaSbt"), "2");
    EXPECT_EQ(form.focused(), "txtEmaSbt");

    // A kind typed exactly as guessed asks nothing.
    test::MessageRecorder again;
    EXPECT_EQ(check(form), "OK");
    EXPECT_TRUE(again.texts().empty());
}

TEST_F(Validation, KindDifferingFromTheGuessIsKeptOnNo) {
    EditForm form;
    form.set({{"txtEmaAdr", "taro@example.com"}, {"txtEmaSbt", "2"}});
    test::MessageRecorder messages;
    // No changes no field, so unlike the Yes cases the check runs to its end and returns OK
    // although the kind differs from the guess.
    messages.answers = {ui::Answer::No};
    EXPECT_EQ(check(form), "OK");
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{
                  "メール種別が 2 と入力していますが\n1:PC   と思われます。\n自動修正しますか？"}));
    EXPECT_EQ(form.text("txtEmaSbt"), "2");
}

TEST_F(Validation, ListedDomainWarnsAndTheUserCorrects) {
    std::string bytes = codec::toCp932(foundation::formatMailErrCheckLine(
                            {"DE", "20240105101500", "0000007", "0001", "someone@bounce.jp"})) +
                        "\r\n";
    test::writeFile(elog / "EMLCHKFL.DAT", bytes);
    EditForm form;
    form.set({{"txtEmaAdr", "taro@bounce.jp"}, {"txtEmaSbt", "1"}});

    // Not listed: no window, "OK".
    EditForm other;
    other.set({{"txtEmaAdr", "taro@example.jp"}, {"txtEmaSbt", "1"}});
    EXPECT_EQ(check(other), "OK");

    test::MessageRecorder messages;
    // The script is set up before the check because the warning window opens while the check is
    // still running. It picks opt1 and presses cmdF12, the choice to correct the address.
    test::WindowScript script({{"FRM_CHKERR", [](QWidget* w) {
                                    test::child<QRadioButton>(w, "opt1")->setChecked(true);
                                    test::child<QPushButton>(w, "cmdF12")->click();
                                }}});
    // The constructor of the second form made that one the active window, so this form has to be
    // made active again before its own check.
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    EXPECT_EQ(check(form), "NG");
    EXPECT_TRUE(script.finished());
    // The warning is a window of its own, FRM_CHKERR, and leaves nothing in the message recorder.
    EXPECT_TRUE(messages.texts().empty());
    // Lets Qt finish the closing of the warning window before the focus is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.focused(), "txtEmaAdr");
}

} // namespace
} // namespace tmv::customers
