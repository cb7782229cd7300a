// The text entry field: byte-limited entry, character types, readings of the
// input method and the moves between fields, driven by keys.
#include "platform/ui/ImText.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <QClipboard>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace tmv::ui {
namespace {

using test::app;
using test::commit;
using test::compose;
using test::showActive;
using test::typeKeys;

// A window with three fields; the first is the one under test.
struct TextForm {
    // Declared ahead of window so that it is built first: no widget may be created before the
    // application object.
    test::AppFirst first;
    QWidget window;
    ImText* field;
    ImText* second;
    ImText* third;

    // The layout adds the fields in the order they are created, which is also their tab order; the
    // tests of Enter, Down and Up rely on it.
    TextForm() {
        auto* layout = new QVBoxLayout(&window);
        field = new ImText(&window);
        second = new ImText(&window);
        third = new ImText(&window);
        layout->addWidget(field);
        layout->addWidget(second);
        layout->addWidget(third);
        EXPECT_TRUE(showActive(window));
        field->setFocus();
        // Lets the focus arrive before a test sends keys to the field.
        QApplication::processEvents();
    }
};

// One entry and its outcome. maxLength counts bytes, a half-width character as one and a
// full-width character as two, and 0 means no limit. name ends up in the test's name, so it must
// be unique and plain ASCII.
struct EntryCase {
    const char* name;
    int maxLength;
    CharType type;
    const char* typed;
    const char* expected;
    bool refused;
};

class ImTextEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ImTextEntry, TypedTextIsConvertedScreenedAndCutToTheByteLimit) {
    const EntryCase& c = GetParam();
    TextForm form;
    form.field->SetMaxLength(c.maxLength);
    form.field->setCharType(c.type);
    QSignalSpy refusals(form.field, &ImText::refused);

    typeKeys(form.field, QString::fromUtf8(c.typed));
    // Pending events run before the refusals are looked at.
    QApplication::processEvents();

    EXPECT_EQ(form.field->Text().toStdString(), c.expected);
    // Compares whether there was a refusal, not the number of them: one case may have several
    // characters refused.
    EXPECT_EQ(!refusals.isEmpty(), c.refused);
}

// The limit applies after conversion: abc in a full-width field of 5 needs 6 bytes, so ａｂ stays
// and c is refused. アイウ in 5 bytes stops at 4, as half a character is never stored. Conversion may
// change the count of characters: ｶﾞ becomes the single ガ, and ガ becomes two in a half-width
// field. A refused character does not end the entry: A漢B gives AB.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImTextEntry,
    ::testing::Values(EntryCase{"HalfWidthKanaCountOneByte", 6, CharType::Any, "ｱｲｳｴｵｶｷ", "ｱｲｳｴｵｶ", true},
                      EntryCase{"FullWidthKanaCountTwoBytes", 6, CharType::Any, "アイウエ", "アイウ", true},
                      EntryCase{"DoubleByteCharacterNotSplit", 5, CharType::Any, "アイウ", "アイ", true},
                      EntryCase{"MixedWidthsFillExactly", 5, CharType::Any, "アイｱ", "アイｱ", false},
                      EntryCase{"NoLimit", 0, CharType::Any, "あいうえおかきくけこさしすせそ",
                                "あいうえおかきくけこさしすせそ", false},
                      EntryCase{"FullWidthOnlyConvertsLettersDigitsAndKana", 20, CharType::FullWidthOnly,
                                "ab1 ｶﾞﾊﾟ", "ａｂ１　ガパ", false},
                      EntryCase{"FullWidthOnlyConvertsThenRefusesWhatDoesNotFit", 5, CharType::FullWidthOnly,
                                "abc", "ａｂ", true},
                      EntryCase{"HalfWidthOnlyConvertsFullWidthForms", 10, CharType::HalfWidthOnly, "ＡＢガ",
                                "ABｶﾞ", false},
                      EntryCase{"HalfWidthOnlyRefusesKanji", 10, CharType::HalfWidthOnly, "A漢B", "AB", true},
                      EntryCase{"DigitsTakeFullWidthDigits", 10, CharType::Digits, "１2a3", "123", true},
                      EntryCase{"CharacterOutsideCodePageRefused", 10, CharType::Any, "a😀b", "ab", true},
                      EntryCase{"HalfWidthOnlyRefusesHiragana", 10, CharType::HalfWidthOnly, "aあ", "a",
                                true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ImText, RefusalTellsTheUserWhy) {
    TextForm form;
    form.field->setCharType(CharType::HalfWidthOnly);
    QSignalSpy refusals(form.field, &ImText::refused);
    typeKeys(form.field, QString::fromUtf8("漢"));
    QApplication::processEvents();
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.at(0).at(0).toString().toStdString(), "全角文字は入力できません");

    form.field->setCharType(CharType::Any);
    // This character takes two UTF-16 units, so the message checked below also shows that it is
    // quoted whole and not as one half of the pair.
    typeKeys(form.field, QString::fromUtf8("𠮷"));
    QApplication::processEvents();
    // The spy keeps the first refusal, so the new one is the second, at index 1.
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_EQ(refusals.at(1).at(0).toString().toStdString(), "「𠮷」は入力できない文字です");
    EXPECT_TRUE(form.field->Text().isEmpty());
}

// アイ fills 4 of the 6 bytes, which leaves room for ｶ and ｷ but not ｸ. The caret, counted here in
// characters, moves from 1 to 3, and イ behind it is not pushed out.
TEST(ImText, InsertionInTheMiddleFitsIntoTheRoomLeft) {
    TextForm form;
    form.field->SetMaxLength(6);
    typeKeys(form.field, QString::fromUtf8("アイ"));
    form.field->setCursorPosition(1);
    typeKeys(form.field, QString::fromUtf8("ｶｷｸ"));
    EXPECT_EQ(form.field->Text().toStdString(), "アｶｷイ");
    EXPECT_EQ(form.field->cursorPosition(), 3);
}

// The text is aaa wherever the new letter goes, so comparing it could not tell the places apart.
// Only the caret shows that the letter went in at 1 and not at the end.
TEST(ImText, RepeatedCharacterKeepsTheCaretWhereItWasTyped) {
    TextForm form;
    typeKeys(form.field, "aa");
    form.field->setCursorPosition(1);
    typeKeys(form.field, "a");
    EXPECT_EQ(form.field->cursorPosition(), 2);
}

// By the time the mark arrives, its kana already stands converted in the field, so the mark has to
// be joined to the character before the caret. The last pair is sent in one call and must give the
// same kind of result.
TEST(ImText, SoundMarkTypedAfterItsKanaJoinsIt) {
    TextForm form;
    form.field->setCharType(CharType::FullWidthOnly);
    typeKeys(form.field, QString::fromUtf8("ｶ"));
    typeKeys(form.field, QString::fromUtf8("ﾞ"));
    typeKeys(form.field, QString::fromUtf8("ﾊﾟ"));
    EXPECT_EQ(form.field->Text().toStdString(), "ガパ");
}

// Text that does not fit is refused whole, typed, pasted or committed by the
// input method, with a message naming the field and its length: cut, it
// would be another value that looks right.
TEST(ImText, InputThatDoesNotFitIsRefusedWholeNamingTheFieldAndItsLength) {
    // before is put in by SetText and after is the text expected at the end. enter is a function
    // because the cases come in by different ways: keys, clipboard or input method.
    struct Case {
        const char* what;
        int maxLength;
        const char* before;
        std::function<void(ImText*)> enter;
        const char* after;
    };
    // Gives back a function that pastes the text later, when its case runs. It keeps only the
    // pointer, which is enough for string literals, as they live as long as the program.
    const auto paste = [](const char* text) {
        return [text](ImText* field) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        };
    };
    // Each case goes over its limit: the telephone number already fills its 14 bytes, ﾊﾟﾝｹｰｷ has 6
    // for 5, since the sound mark counts by itself, and 東京都 has 6 for 5. With イ selected, ア keeps
    // 2 bytes and ウエ adds 4, which is 6 for 4, so the selected イ must stay too.
    const Case cases[] = {
        {"65-byte address pasted", 64, "",
         paste("taro.yamada.very.long.mailbox.name.0123456789abcd@mail.example.jp"), ""},
        {"telephone typed", 14, "+81-3-1234-567", [](ImText* f) { typeKeys(f, "8"); }, "+81-3-1234-567"},
        {"kana pasted", 5, "", paste("ﾊﾟﾝｹｰｷ"), ""},
        {"paste over a selection", 4, "アイ",
         [&](ImText* f) {
             f->setSelection(1, 1);
             paste("ウエ")(f);
         },
         "アイ"},
        {"input method", 5, "", [](ImText* f) { commit(f, QString::fromUtf8("東京都")); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextForm form;
        auto* caption = new QLabel(QStringLiteral("Emailアドレス："), &form.window);
        // The caption's width is the field's x less 1, so x must be above 1 for the caption to
        // have any width.
        ASSERT_GT(form.field->x(), 1);
        // Placed by hand, since the label is not in the layout. The message is expected to carry
        // the label's text without its colon.
        caption->setGeometry(0, form.field->y(), form.field->x() - 1, form.field->height()); // on its left
        form.field->SetMaxLength(c.maxLength);
        form.field->SetText(QString::fromUtf8(c.before));
        form.field->setFocus();
        // The caret goes to the end, so that typed text follows what is there. The case with a
        // selection sets its own afterwards.
        form.field->end(false);
        // Made after the field is filled, so that only the entry under test is counted.
        QSignalSpy refusals(form.field, &ImText::refused);
        c.enter(form.field);
        QApplication::processEvents();
        EXPECT_EQ(form.field->Text().toStdString(), c.after);
        // Fatal, because the next line reads the first refusal and there must be one.
        ASSERT_EQ(refusals.size(), 1);
        const std::string told = refusals.at(0).at(0).toString().toStdString();
        // Only this part of the message is compared; the rest of its wording is free to change.
        EXPECT_NE(told.find("「Emailアドレス」に入力できるのは半角 " + std::to_string(c.maxLength) + " 文字"),
                  std::string::npos)
            << told;
    }
}

// Text the program makes up for the user is cut to fit, and the message says where.
TEST(ImText, PutTextCutsAndSaysWhere) {
    TextForm form;
    form.field->SetMaxLength(6);
    QSignalSpy refusals(form.field, &ImText::refused);
    // ヤマダタロウ takes 12 bytes. The first three characters fill the 6 allowed, and the result false
    // tells the caller that something was cut.
    EXPECT_FALSE(form.field->PutText(QString::fromUtf8("ヤマダタロウ")));
    QApplication::processEvents();
    EXPECT_EQ(form.field->Text().toStdString(), "ヤマダ");
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_NE(refusals.at(0).at(0).toString().toStdString().find("「ヤマダ」の後ろの「タロウ」を切りました"),
              std::string::npos)
        << refusals.at(0).at(0).toString().toStdString();
}

TEST(ImText, RefusedTypingOverASelectionKeepsTheSelectedText) {
    TextForm form;
    form.field->setCharType(CharType::Digits);
    typeKeys(form.field, "123");
    form.field->selectAll();
    // Typing over a selection normally replaces it, so the letter must be refused before the
    // selected digits are removed.
    typeKeys(form.field, "x");
    EXPECT_EQ(form.field->Text().toStdString(), "123");
}

TEST(ImText, TextSetByTheProgramIsTakenAsItIs) {
    TextForm form;
    form.field->setCharType(CharType::FullWidthOnly);
    form.field->SetMaxLength(4);
    // SetText neither converts nor cuts: six half-width letters stay in a full-width field of 4
    // bytes. The field can therefore hold more than its limit, and further typing has to cope with
    // less than no room.
    form.field->SetText("abcdef");
    EXPECT_EQ(form.field->Text().toStdString(), "abcdef");
    typeKeys(form.field, "g"); // no room left
    EXPECT_EQ(form.field->Text().toStdString(), "abcdef");
}

// The reading comes from the kana composed before the commit: やまだ is reported as ヤマダ although 山田
// was composed after it. The next commit starts afresh, so it reports タロウ alone. abc is converted
// like typed text but has no reading to report, so two readings remain.
TEST(ImText, InputMethodCommitIsScreenedAndItsReadingReported) {
    TextForm form;
    form.field->setCharType(CharType::FullWidthOnly);
    form.field->SetMaxLength(32);
    QSignalSpy readings(form.field, &ImText::readingCommitted);

    compose(form.field, QString::fromUtf8("やまd"));
    compose(form.field, QString::fromUtf8("やまだ"));
    compose(form.field, QString::fromUtf8("山田"));
    commit(form.field, QString::fromUtf8("山田"));
    compose(form.field, QString::fromUtf8("たろう"));
    commit(form.field, QString::fromUtf8("太郎"));
    commit(form.field, QString::fromUtf8("abc")); // committed without a kana composition

    EXPECT_EQ(form.field->Text().toStdString(), "山田太郎ａｂｃ");
    ASSERT_EQ(readings.size(), 2);
    EXPECT_EQ(readings.at(0).at(0).toString().toStdString(), "ヤマダ");
    EXPECT_EQ(readings.at(1).at(0).toString().toStdString(), "タロウ");
}

// アｱイ takes 2 + 1 + 2 = 5 bytes. SelStart counts the bytes before the caret, so it is 5 at the
// end, while CursorPosition counts from 1 and gives 6. Position 4 thus means 3 bytes in, which is
// character 2. The lower-case cursorPosition is Qt's own and counts characters.
TEST(ImText, SelStartAndCursorPositionCountBytes) {
    TextForm form;
    typeKeys(form.field, QString::fromUtf8("アｱイ"));
    EXPECT_EQ(form.field->SelStart(), 5);
    EXPECT_EQ(form.field->CursorPosition(), 6);
    form.field->SetCursorPosition(4); // after アｱ
    EXPECT_EQ(form.field->cursorPosition(), 2);
    form.field->SetSelStart(1); // inside ア: before it
    EXPECT_EQ(form.field->cursorPosition(), 0);
    // The limit and the tag can also be reached as Qt properties by name; without a limit,
    // MaxLength reads 0.
    EXPECT_EQ(form.field->property("MaxLength").toInt(), 0);
    form.field->setProperty("Tag", "IN");
    EXPECT_EQ(form.field->Tag().toStdString(), "IN");
}

TEST(ImText, FullFieldMovesOnWhenAutoAdvanceIsOn) {
    TextForm form;
    form.field->SetMaxLength(3);
    form.field->setAutoAdvance(true);
    // Two of the three bytes are filled, so the focus must still be here; the next key fills the
    // field and moves it on.
    QTest::keyClicks(form.field, "12");
    EXPECT_TRUE(form.field->hasFocus());
    QTest::keyClicks(form.field, "3");
    EXPECT_TRUE(form.second->hasFocus());

    form.second->SetMaxLength(3); // without auto-advance it stays
    QTest::keyClicks(form.second, "123");
    EXPECT_TRUE(form.second->hasFocus());
}

TEST(ImText, KeyStrokeIsReportedAfterTheKeyActed) {
    TextForm form;
    QString seen;
    // Reads the field while the signal is being sent. If it were sent before the key acted, seen
    // would stay empty.
    QObject::connect(form.field, &ImText::keyStroke, [&](int) { seen = form.field->Text(); });
    QTest::keyClick(form.field, Qt::Key_A);
    EXPECT_EQ(seen.toStdString(), "a");
}

TEST(ImText, EnterAndDownMoveOnUpMovesBack) {
    TextForm form;
    QTest::keyClick(form.field, Qt::Key_Return);
    EXPECT_TRUE(form.second->hasFocus());
    QTest::keyClick(form.second, Qt::Key_Down);
    EXPECT_TRUE(form.third->hasFocus());
    QTest::keyClick(form.third, Qt::Key_Up);
    EXPECT_TRUE(form.second->hasFocus());

    // Takes Up out of the move keys, so the same key that moved back above now leaves the focus
    // where it is.
    form.second->setMoveKeys(MoveOnEnter | MoveOnDown);
    QTest::keyClick(form.second, Qt::Key_Up);
    EXPECT_TRUE(form.second->hasFocus());
}

} // namespace
} // namespace tmv::ui

namespace tmv::ui {
namespace {

// A QLineEdit's maximum length cuts typed and pasted text to it without a
// word: every entry whose length is bounded is an ImText (or checks the length
// where it takes the value and says so), so no program sets one.
TEST(EntryLengthSource, NoProgramCutsAnEntryByAMaximumLength) {
    namespace fs = std::filesystem;
    const fs::path root(TMV_SOURCE_DIR);
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        // Worked out from the path text alone and written with forward slashes, so the comparisons
        // below do not depend on the platform's separator.
        const std::string relative = path.lexically_relative(root).generic_string();
        // The names are compared from the root down, so this leaves out folders at the top of the
        // tree; a folder build inside another one is still searched.
        if (it->is_directory() && (relative.starts_with("build") || relative.starts_with(".") ||
                                   relative == "tests" || relative == "tools")) {
            // Without this the iterator would still go down into the folder: continue alone skips
            // just the entry itself.
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
            continue;
        std::ifstream in(path);
        std::string line;
        // Lines count from 1, so that a finding reads as file:line. The search heeds case, so
        // calls of ImText's SetMaxLength do not match, but the name in a comment does.
        for (int number = 1; std::getline(in, line); ++number)
            if (line.find("setMaxLength(") != std::string::npos)
                found.push_back(relative + ":" + std::to_string(number));
    }
    // Prints the whole list, so one run shows all the places to change.
    EXPECT_TRUE(found.empty()) << "setMaxLength in " << testing::PrintToString(found);
}

} // namespace
} // namespace tmv::ui
