/*
 * Checks the input checks for form fields and for ranges. The field checks report in two ways,
 * through a result string and through a message box, so the fixture replaces the box with a hook
 * that records each message and whether the checked field had the focus at that moment. The range
 * check takes plain texts and returns its message in a string. The cases stand in tables, and
 * output strings start with a known value to show whether a check writes to them.
 */
#include "foundation/TextChecks.h"

#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <memory>
#include <vector>

namespace tmv::foundation {
namespace {

// A form with one line edit; every message box is recorded (text, icon,
// buttons) together with the field that held the focus when it came up.
class TextChecksTest : public ::testing::Test {
protected:
    // The focus is put on the other field first, so finding it on the checked field later proves
    // that the check moved it. processEvents lets the showing and the focus change take effect.
    TextChecksTest() {
        other = new QLineEdit(&form);
        field = new QLineEdit(&form);
        form.show();
        other->setFocus();
        QApplication::processEvents();
        ui::setMessageHook([this](const ui::MessageRequest& r) {
            messages.push_back(r.text);
            icons.push_back(r.icon);
            EXPECT_EQ(r.buttons, ui::Buttons::Ok);
            // Noted while the message is up, because the focus has to be on the field before the
            // box appears; a look afterwards could not tell the order.
            focusedAtMessage.push_back(form.focusWidget() == field);
            return ui::Answer::Ok;
        });
    }
    // The hook holds a pointer to this fixture. Taking it out here, before the members are
    // destroyed, keeps a later message from writing into dead vectors.
    ~TextChecksTest() override { ui::setMessageHook({}); }

    QWidget form;
    QLineEdit* other;
    QLineEdit* field;
    std::vector<std::string> messages;
    std::vector<ui::Icon> icons;
    std::vector<bool> focusedAtMessage;
};

TEST_F(TextChecksTest, AllowedValue) {
    struct Case {
        const char* text;
        const char* allowed;
        const char* mode;
        const char* message; // "" when the value passes
    };
    // The value must occur in the allowed text as one unbroken run, so "12" passes in "12" and
    // "21" does not. A blank value, full-width blanks included, counts as missing under NULLNG,
    // whereas under NULLOK a single blank has to be in the allowed text itself.
    const Case cases[] = {
        {"", "12", "NULLNG", "選択してください"},
        {"　 ", "12", "NULLNG", "選択してください"},
        {"", "12", "", "選択してください"}, // any mode but NULLOK requires a value
        {"3", "12", "NULLNG", "その値は選択できません"},
        {"1", "12", "NULLNG", ""},
        {"2", "12", "NULLNG", ""},
        {"12", "12", "NULLNG", ""}, // a run of allowed values
        {"21", "12", "NULLNG", "その値は選択できません"},
        {"a", "A", "NULLNG", "その値は選択できません"},
        {"", "12", "NULLOK", ""},
        {" ", " 12", "NULLOK", ""},
        {" ", "12", "NULLOK", "その値は選択できません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" in \"" + c.allowed + "\" " + c.mode);
        messages.clear();
        focusedAtMessage.clear();
        other->setFocus();
        field->setText(QString::fromUtf8(c.text));
        // "OK" is set by the caller, since the check writes to result on failure alone.
        std::string result = "OK";
        SP_CheckAllowedValue(field, c.allowed, c.mode, result);
        if (*c.message) {
            EXPECT_EQ(result, "NG");
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], c.message);
            EXPECT_EQ(icons[0], ui::Icon::Critical);
            EXPECT_TRUE(focusedAtMessage[0]);
        } else {
            EXPECT_EQ(result, "OK");
            EXPECT_TRUE(messages.empty());
        }
    }
    // A pass leaves the caller's result as it was.
    field->setText("1");
    std::string result = "untouched";
    SP_CheckAllowedValue(field, "12", "NULLNG", result);
    EXPECT_EQ(result, "untouched");
}

TEST_F(TextChecksTest, DigitChecks) {
    struct Case {
        const char* text;
        bool digitsOnly;
        bool digitsComma;
    };
    // Blanks of either width are dropped at the ends but not inside, so " 12 " passes and "1 2"
    // fails. Signs, points and full-width digits fail both checks; "1,2" is the one case where the
    // two differ.
    const Case cases[] = {
        {"123", true, true},   {" 12 ", true, true},  {"　12　", true, true}, {"", true, true},
        {"1-2", false, false}, {"-5", false, false},  {"１２", false, false}, {"1.5", false, false},
        {"1,2", false, true},  {"1 2", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        field->setText(QString::fromUtf8(c.text));
        for (bool comma : {false, true}) {
            messages.clear();
            other->setFocus();
            // Unlike the check for allowed values, these two write the result on a pass as well,
            // so "previous" must be gone in both outcomes.
            std::string result = "previous";
            if (comma)
                SP_CheckDigitsComma(field, result);
            else
                SP_CheckDigitsOnly(field, result);
            const bool pass = comma ? c.digitsComma : c.digitsOnly;
            EXPECT_EQ(result, pass ? "OK" : "NG");
            if (pass) {
                EXPECT_TRUE(messages.empty());
            } else {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0], "数字以外は指定できません(マイナスも指定できません)");
                EXPECT_EQ(form.focusWidget(), field);
            }
        }
    }
}

TEST_F(TextChecksTest, DisabledOrHiddenFieldsPassTheDigitChecks) {
    // "abc" would fail if it were checked, so "OK" proves that the field was skipped.
    field->setText("abc");
    std::string result;
    field->setEnabled(false);
    SP_CheckDigitsOnly(field, result);
    EXPECT_EQ(result, "OK");
    field->setEnabled(true);
    field->hide();
    SP_CheckDigitsComma(field, result);
    EXPECT_EQ(result, "OK");
    EXPECT_TRUE(messages.empty());

    // A field of a form that is not shown yet is checked.
    QWidget hiddenForm;
    // This field is not visible either, but it was never hidden itself. The check has to tell the
    // two apart, or forms examined before they are shown would pass unchecked.
    auto* unshown = new QLineEdit("x", &hiddenForm);
    SP_CheckDigitsOnly(unshown, result);
    EXPECT_EQ(result, "NG");
}

TEST(TextRange, Messages) {
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    // Two ends without a value, zero and "abc" included, make no range, while one end is enough:
    // "5" with an empty end passes instead of being compared with 0. The ends are compared as
    // numbers, so "10" to "9.5" and "1,000" to "999" are wrong way round, which a comparison as
    // text would miss.
    const Case cases[] = {
        {"", "", "範囲を指定してください"},
        {" ", "　", "範囲を指定してください"},
        {"0", "0", "範囲を指定してください"},
        {"abc", "", "範囲を指定してください"},
        {"5", "", ""},
        {"", "5", ""},
        {"3", "3", ""},
        {"3", "9", ""},
        {"9", "3", "範囲の指定が間違っています。"},
        {"10", "9.5", "範囲の指定が間違っています。"},
        {"1,000", "999", "範囲の指定が間違っています。"},
        {"-5", "-9", "範囲の指定が間違っています。"},
        {"abc", "3", ""},
    };
    for (const auto& c : cases) {
        // A valid range has to clear the message, so the old text must not survive.
        std::string message = "previous";
        SP_CheckRange(c.from, c.to, message);
        EXPECT_EQ(message, c.message) << c.from << " - " << c.to;
    }
}

} // namespace
} // namespace tmv::foundation
