// Screen tests of the condition form: one QApplication for the test process,
// a fresh form and module state for each test, scripted answers to message
// boxes, a fixed clock, recorded host hooks, and a small driver that works the
// form by its controls' names as a user would (clicks, keys, leaving a box).
#pragma once

#include "extraction/CondForm.h"
#include "extraction/CondFormControl.h"
#include "extraction/CondHelps.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "tests/extraction/ExtractFixture.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tmv::extraction::test {

// Made once and never destroyed: destroying it among the static objects at
// exit, after Qt's own, crashes.
inline QApplication& condTestApp() {
    static auto* app = &tmv::test::testApp();
    return *app;
}

// The classification groups of the tests: 地域 with 3 items, 来店動機 with
// 5, 趣味 with 20 unnamed items, 会員種別 with 2.
inline void setTestClassGroups() {
    auto& groups = extractModule().classGroups;
    const char* names[4] = {"地域", "来店動機", "趣味", "会員種別"};
    const std::vector<std::vector<const char*>> items = {
        {"市内", "県内", "県外"},
        {"チラシ", "紹介", "通りがかり", "ホームページ", "雑誌"},
        {},
        {"一般", "ゴールド"}};
    for (int g = 0; g < 4; ++g) {
        ClassGroupRec rec;
        rec.number = "0" + std::to_string(g + 1);
        rec.name = names[g];
        for (int i = 0; i < kClassItemCount; ++i) {
            rec.codes[i] = (i < 9 ? "0" : "") + std::to_string(i + 1);
            rec.names[i] = i < static_cast<int>(items[g].size()) ? items[g][i] : "";
        }
        rec.itemCount = items[g].empty() ? kClassItemCount : static_cast<int>(items[g].size());
        groups[g] = rec;
    }
}

// The clock of every test: 17 May 2024, 10:15:00.
inline constexpr const char* kFormNow = "20240517101500";

class CondFormTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        condTestApp();
        unloadCondForm();
        extractModule() = ExtractModuleState{};
        auto& sys = foundation::Sys();
        const std::filesystem::path local = home_ / "TMV" / "LOCAL";
        std::filesystem::create_directories(local);
        sys.paths.LocalDir = local.string() + "/";
        sys.settings.debugFlag = 0;
        sys.settings.widePlacement.clear();
        setCondFormClock([] { return std::string(kFormNow); });
        ui::setMessageHook([this](const ui::MessageRequest& request) {
            messages.push_back(request);
            if (answers.empty())
                return ui::defaultAnswer(request);
            ui::Answer a = answers.front();
            answers.pop_front();
            return a;
        });
        setCondFormHooks({[this] { ++cancels; }, [this] { ++selects; }});
        setTestClassGroups();
        ExtractCondRec none;
        SP_ExtractCondForm("JB", "", none);
    }

    void TearDown() override {
        setCondFormHooks({});
        ui::setMessageHook({});
        setCondFormClock({});
        unloadCondForm();
    }

public:
    // The driver (public, so that tables of cases can work the form).
    FRM_DMSentk1& form() { return condForm(); }

    template <class T = QWidget> T* w(std::string_view name, int index = kSingle) {
        T* widget = form().get<T>(name, index);
        EXPECT_NE(widget, nullptr) << name << " (" << index << ")";
        return widget;
    }

    // Opens the form on a record ("YS") and lets it become the active window.
    void open(ExtractCondRec record, std::string_view purpose = "") {
        SP_ExtractCondForm("YS", purpose, record);
        for (int i = 0; i < 100 && !form().isActiveWindow(); ++i) {
            form().activateWindow();
            QApplication::processEvents();
        }
        if (!form().isActiveWindow())
            QApplication::setActiveWindow(&form());
        EXPECT_TRUE(form().isActiveWindow());
    }

    // Brings the tab that holds the control to the front, as the user does
    // before working on it.
    void showTabOf(QWidget* control) {
        QTabWidget* tabs = form().SSTab1();
        for (int i = 0; control && i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(control))
                tabs->setCurrentIndex(i);
    }
    void click(std::string_view name, int index = kSingle) {
        if (auto* b = w<QAbstractButton>(name, index)) {
            showTabOf(b);
            b->click();
        }
    }
    // Selects option `mode` (1 to 4) of a mode group.
    void mode(std::string_view group, int m) { click(group, m); }

    static void key(QWidget* widget, int k, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &release);
    }
    // Focuses the box and types the text, one key per character.
    void type(std::string_view box, const QString& text) {
        QWidget* target = w(box);
        if (!target)
            return;
        showTabOf(target);
        target->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        for (QChar c : text)
            key(target, c.isDigit() ? Qt::Key_0 + c.digitValue() : 0, QString(c));
    }
    // Moves the focus on from the box (Tab), so that its leave handling runs.
    void leave(std::string_view box) {
        if (QWidget* target = w(box))
            key(target, Qt::Key_Tab);
        QApplication::processEvents();
    }
    void tick(std::string_view list, int item, bool on = true) {
        if (auto* l = w<QListWidget>(list)) {
            showTabOf(l);
            l->item(item)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
    std::string text(std::string_view box) { return w<QLineEdit>(box)->text().toStdString(); }
    int date(std::string_view box) { return w<ui::ImDate>(box)->Number(); }
    std::vector<std::string> summary() {
        std::vector<std::string> lines;
        for (int i = 0; i < form().List1()->count(); ++i)
            lines.push_back(form().List1()->item(i)->text().toStdString());
        return lines;
    }
    std::string lastMessage() const { return messages.empty() ? std::string() : messages.back().text; }

    // The record the form gives back now ("GT").
    ExtractCondRec taken() {
        ExtractCondRec r;
        SP_ExtractCondForm("GT", extractModule().purpose, r);
        return r;
    }

    tmv::test::TempHome home_;
    std::vector<ui::MessageRequest> messages;
    std::deque<ui::Answer> answers;
    int cancels = 0;
    int selects = 0;
};

// A cleared record as stored in a file (tagged).
inline ExtractCondRec clearedRecord(Purpose purpose = Purpose::None) {
    ExtractCondRec r;
    clearExtractCond(r, purpose);
    r[slot::kTag] = std::string(kExtractCondTag);
    return r;
}

// The form over open databases that hold the sample customers, for the
// tests that count.
class CondFormWithCustomers : public CondFormTestBase {
protected:
    void SetUp() override {
        CondFormTestBase::SetUp();
        dbs_ = openTestDatabases(home_.path());
        insertSampleCustomers(dbs_.master);
        ASSERT_TRUE(foundation::openDataBases(dbs_.masterPath, dbs_.workPath).ok);
    }
    void TearDown() override {
        foundation::SP_CloseDataBases();
        CondFormTestBase::TearDown();
    }

    TestDatabases dbs_;
};

} // namespace tmv::extraction::test
