// Shared set-up of the customer registration tests: a HOME of its own with
// the settings file and location file of an installation, the started-from-
// menu marker, a master database made by the suite's own schema and an empty
// work database, both opened as the program opens them; recorded message
// boxes with scripted answers; key presses.
#pragma once

#include "extraction/CustMstRec.h"
#include "extraction/MasterSchema.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "platform/db/Database.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace tmv::test {

// The customer master's table, as the tests count its rows.
inline const std::string kCustomers = "M1_お客様マスタ";

// Records every message box and answers it with the next queued answer (the
// default button when none is left).
class Messages {
public:
    Messages() {
        ui::setMessageHook([this](const ui::MessageRequest& request) {
            shown.push_back(request);
            if (answers.empty())
                return ui::defaultAnswer(request);
            const ui::Answer answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~Messages() { ui::setMessageHook({}); }
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : shown)
            out.push_back(m.text);
        return out;
    }
    std::string last() const { return shown.empty() ? std::string() : shown.back().text; }
    void clear() { shown.clear(); }

    std::vector<ui::MessageRequest> shown;
    std::deque<ui::Answer> answers;
};

// An installation in a HOME of its own, started as a program started from
// the menu, with its databases open.
class Installation {
public:
    explicit Installation(int debugFlag = 0, const std::string& device = "LPT") {
        namespace fs = std::filesystem;
        const fs::path base = home.path();
        const std::string local = (base / "TMV/LOCAL").string() + "/";
        fs::create_directories(local);
        auto written = foundation::writeInstallerFiles(foundation::fallbackLocationFile(base), base, local);
        if (!written.ok)
            throw std::runtime_error(written.message);
        auto settings = foundation::readSettingsRecord(written.settingsFile);
        settings->setDebugFlag(static_cast<std::int16_t>(debugFlag));
        settings->setOutputDevice(device);
        foundation::writeSettingsRecord(written.settingsFile, *settings);
        const std::string system = foundation::systemDirFor(base);
        for (const char* folder : {"DATA", "INI", "ELOG"})
            fs::create_directories(fs::path(system) / folder);
        foundation::writeMenuDat(local, "TMVM010");
        programFolder = base / "bin";
        fs::create_directories(programFolder);

        foundation::Sys() = foundation::SysState{};
        auto started = foundation::sysStartUp(foundation::Sys(), programFolder, base);
        if (started.status != foundation::StartUpStatus::Ready)
            throw std::runtime_error("the start-up did not finish");
        paths = foundation::Sys().paths;
        {
            auto master = db::Database::open(paths.MasterDbPath, db::Database::Mode::ReadWriteCreate);
            extraction::createMasterSchema(master);
            db::Database::open(paths.WorkDbPath, db::Database::Mode::ReadWriteCreate);
        }
        auto opened = foundation::openDataBases(paths.MasterDbPath, paths.WorkDbPath);
        if (!opened.ok)
            throw std::runtime_error(opened.message());
    }
    ~Installation() {
        foundation::SP_CloseDataBases();
        foundation::Sys() = foundation::SysState{};
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    db::Database& master() { return foundation::MasterDb(); }
    // A second connection to the master database, as another PC has it.
    db::Database otherPc() { return db::Database::open(paths.MasterDbPath); }

    TempHome home;
    std::filesystem::path programFolder;
    foundation::SysDataPaths paths;
};

// A customer row with the given fields; the rest "" and 0.
inline void insertCustomer(db::Database& master, const std::string& number, const std::string& kanjiName,
                           const std::string& kanaName = {}) {
    master.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1KhNamH, M1EmaOsr, M1DmmOsr) "
                   "VALUES (?, ?, ?, '2', '2')",
                   {number, kanjiName, kanaName});
}

inline long rowCount(db::Database& master, const std::string& table, const std::string& column = {},
                     const std::string& value = {}) {
    std::string sql = "SELECT COUNT(*) FROM " + db::quoteIdentifier(table);
    if (column.empty())
        return static_cast<long>(std::get<std::int64_t>(*master.scalar(sql)));
    sql += " WHERE " + column + " = ?";
    return static_cast<long>(std::get<std::int64_t>(*master.scalar(sql, {value})));
}

// ---- screens ------------------------------------------------------------------------------

// Lets the window become the active window, as a user's click would.
inline bool activate(QWidget& window) {
    window.show();
    window.activateWindow();
    for (int i = 0; i < 100 && !window.isActiveWindow(); ++i)
        QApplication::processEvents();
    QApplication::processEvents();
    return window.isActiveWindow();
}

// A key pressed on the widget that has the focus in the active window.
inline void key(int code, const QString& text = {}) {
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr) << "no window has the focus";
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    if (QWidget* now = QApplication::focusWidget())
        target = now;
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
}

// Types the text into the field that has the focus, one key per character.
inline void type(const QString& text) {
    for (const QChar c : text)
        key(c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_unknown, QString(c));
}

// Gives the field the focus, empties it and types the text.
inline void typeInto(QWidget* field, const QString& text) {
    field->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
    key(Qt::Key_Delete);
    type(text);
}

} // namespace tmv::test
