// Function keys of a window: the focus first moves to the key's button (the
// field being left runs its leave handling), then the button is pressed.
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/CalendarPopup.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tmv::ui {
namespace {

using test::showActive;

// A shop-number field that is written with four digits when it is left.
class ShopNumberField : public ImText {
public:
    using ImText::ImText;
    bool keepFocus = false;

protected:
    void focusOutEvent(QFocusEvent* event) override {
        ImText::focusOutEvent(event);
        if (Text().size() < 4 && !Text().isEmpty())
            SetText(QString(4 - Text().size(), '0') + Text());
        if (keepFocus)
            setFocus(); // the leave check sends the user back
    }
};

struct Screen {
    test::AppFirst first;
    QWidget window;
    ShopNumberField* shop;
    QLineEdit* plain;
    ImDate* date;
    QWidget* panel;
    QPushButton* f12;
    QPushButton* f10;
    QPushButton* f4;
    QPushButton* pf6;
    QPushButton* esc;
    QStringList pressed; // button name and the shop field's text at the press
    FunctionKeys* keys;

    Screen() {
        auto* layout = new QVBoxLayout(&window);
        shop = new ShopNumberField(&window);
        plain = new QLineEdit(&window);
        date = new ImDate(&window);
        layout->addWidget(shop);
        layout->addWidget(plain);
        layout->addWidget(date);
        panel = new QWidget(&window);
        auto* panelLayout = new QVBoxLayout(panel);
        f10 = button("cmdF10", panelLayout);
        layout->addWidget(panel);
        f12 = button("cmdF12", layout);
        f4 = button("cmdF4", layout);
        pf6 = button("cmdPF6", layout);
        esc = button("cmdEsc", layout);
        keys = new FunctionKeys(&window, {4, 10, 12});
        keys->setButtonName(6, "cmdPF6");
        EXPECT_TRUE(showActive(window));
        shop->setFocus();
        QApplication::processEvents();
    }

    QPushButton* button(const char* name, QLayout* layout) {
        auto* b = new QPushButton(QString::fromLatin1(name), &window);
        b->setObjectName(name);
        QObject::connect(b, &QPushButton::clicked,
                         [this, name] { pressed << QString::fromLatin1(name) + ":" + shop->Text(); });
        layout->addWidget(b);
        return b;
    }
};

TEST(FunctionKeys, KeyMovesTheFocusToItsButtonThenPressesIt) {
    Screen s;
    QTest::keyClicks(s.shop, "7");
    QTest::keyClick(s.shop, Qt::Key_F12);
    EXPECT_EQ(s.pressed, QStringList{"cmdF12:0007"}); // the leave handling ran first
    EXPECT_TRUE(s.shop->hasFocus());                   // and the focus came back
    EXPECT_EQ(s.shop->Text().toStdString(), "0007");   // the key itself went nowhere
}

// After the key's action the focus is back on the field the user was on,
// also after a window the action opened and closed (a count box), unless the
// action moved it on purpose or took the field away.
TEST(FunctionKeys, AfterTheActionTheFocusReturnsToTheFieldUnlessTheActionMovedIt) {
    enum class Action { Nothing, ModalWindow, FocusElsewhere, DisableField, HideWindow };
    const struct {
        Action action;
        const char* focused; // where the focus is afterwards ("" none in the window)
    } cases[] = {
        {Action::Nothing, "shop"},         {Action::ModalWindow, "shop"},   {Action::FocusElsewhere, "plain"},
        {Action::DisableField, "cmdF12"},  {Action::HideWindow, "cmdF12"},
    };
    for (const auto& c : cases) {
        Screen s;
        s.shop->setObjectName("shop");
        s.plain->setObjectName("plain");
        QObject::connect(s.f12, &QPushButton::clicked, [&] {
            switch (c.action) {
            case Action::Nothing:
                break;
            case Action::ModalWindow: {
                QDialog box(&s.window);
                auto* ok = new QPushButton("OK", &box);
                QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
                QTimer::singleShot(0, ok, [ok] { ok->click(); });
                box.exec();
                break;
            }
            case Action::FocusElsewhere:
                s.plain->setFocus();
                break;
            case Action::DisableField:
                s.shop->setEnabled(false);
                break;
            case Action::HideWindow:
                s.window.hide();
                break;
            }
        });
        QTest::keyClick(s.shop, Qt::Key_F12);
        ASSERT_EQ(s.pressed.size(), 1) << c.focused;
        ASSERT_NE(s.window.focusWidget(), nullptr) << c.focused;
        EXPECT_EQ(s.window.focusWidget()->objectName().toStdString(), c.focused);
    }
}

TEST(FunctionKeys, ButtonThatCannotTakeTheFocusMakesTheKeyDoNothing) {
    Screen s;
    s.f12->setEnabled(false);
    s.panel->hide(); // F10's button stands on a hidden panel
    QTest::keyClick(s.shop, Qt::Key_F12);
    QTest::keyClick(s.shop, Qt::Key_F10);
    EXPECT_TRUE(s.pressed.isEmpty());
    EXPECT_TRUE(s.shop->hasFocus());
}

TEST(FunctionKeys, LeaveCheckThatKeepsTheFocusStopsThePress) {
    Screen s;
    s.shop->keepFocus = true;
    QTest::keyClick(s.shop, Qt::Key_F12);
    EXPECT_TRUE(s.pressed.isEmpty());
    EXPECT_TRUE(s.shop->hasFocus());
}

TEST(FunctionKeys, OnlyTheGivenKeysAreHandled) {
    Screen s;
    auto* f5 = new QPushButton("cmdF5", &s.window);
    f5->setObjectName("cmdF5");
    bool f5Pressed = false;
    QObject::connect(f5, &QPushButton::clicked, [&] { f5Pressed = true; });
    QTest::keyClick(s.shop, Qt::Key_F5);
    EXPECT_FALSE(f5Pressed);
    QTest::keyClick(s.shop, Qt::Key_F6); // a button of another name
    EXPECT_EQ(s.pressed, QStringList{"cmdPF6:"});
}

TEST(FunctionKeys, F4InADateBoxOpensItsCalendarInsteadOfTheButton) {
    Screen s;
    s.date->setFocus();
    QTest::keyClick(s.date, Qt::Key_F4);
    EXPECT_TRUE(s.pressed.isEmpty());
    ASSERT_NE(s.date->calendarPopup(), nullptr);
    EXPECT_TRUE(s.date->calendarPopup()->isVisible());
    s.date->calendarPopup()->close();

    s.shop->setFocus();
    QTest::keyClick(s.shop, Qt::Key_F4);
    EXPECT_EQ(s.pressed, QStringList{"cmdF4:"});
}

TEST(FunctionKeys, EscPressesTheCancelButtonWithoutMovingTheFocus) {
    Screen s;
    QTest::keyClicks(s.shop, "7");
    QTest::keyClick(s.shop, Qt::Key_Escape);
    EXPECT_EQ(s.pressed, QStringList{"cmdEsc:7"});
    EXPECT_TRUE(s.shop->hasFocus());

    s.pressed.clear();
    s.keys->setCancelButton(s.f12);
    QTest::keyClick(s.shop, Qt::Key_Escape);
    EXPECT_EQ(s.pressed, QStringList{"cmdF12:7"});
}

TEST(FunctionKeys, EnterMovesFromAPlainFieldAndPressesAFocusedButton) {
    Screen s;
    s.plain->setFocus();
    QTest::keyClick(s.plain, Qt::Key_Return);
    EXPECT_TRUE(s.date->hasFocus());

    s.f4->setFocus();
    QTest::keyClick(s.f4, Qt::Key_Return);
    EXPECT_EQ(s.pressed, QStringList{"cmdF4:"});
}

TEST(FunctionKeys, KeysOfAnotherWindowAreLeftAlone) {
    Screen s;
    QWidget other;
    auto* field = new QLineEdit(&other);
    auto* f12 = new QPushButton(&other);
    f12->setObjectName("cmdF12");
    ASSERT_TRUE(showActive(other));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F12);
    EXPECT_TRUE(s.pressed.isEmpty());
    EXPECT_TRUE(field->hasFocus());
}

// A window's own handling of a function key presses its button through
// pressAsKey (the focus back to the field afterwards), never by a click of
// its own: a source check over the shipped code.
TEST(FunctionKeys, NoWindowClicksAButtonForAFunctionKeyOfItsOwn) {
    const std::regex ownKey(R"(Key_F(1[0-2]|[1-9])\b[^;{}]*\)\s*\{[^}]*->click\(\))");
    const std::filesystem::path root(TMV_SOURCE_DIR);
    std::vector<std::string> found;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.rfind("build", 0) == 0 || name.front() == '.' || it->path() == root / "tests")) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || it->path().extension() != ".cpp")
            continue;
        std::ifstream in(it->path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        if (all.find("Key_F") != std::string::npos && std::regex_search(all, ownKey))
            found.push_back(std::filesystem::relative(it->path(), root).string());
    }
    EXPECT_TRUE(found.empty()) << found.front() << " clicks a button for a function key itself";
    // The check sees the shape it is for.
    EXPECT_TRUE(std::regex_search(std::string("if (event->key() == Qt::Key_F12) {\n    cmdF12->setFocus();\n"
                                              "    cmdF12->click();\n"),
                                  ownKey));
}

} // namespace
} // namespace tmv::ui
