// The commands of the number frame that the sending and the web-submission
// programs share ("準備の番号", "本文内容表示"), the guard that runs every
// command of their screens and the setting up and taking down of their
// windows.
#pragma once

#include <QPushButton>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

class QWidget;

namespace tmv::db {
class Database;
}

namespace tmv::mail {

class BodyViewWindow;
class LogViewerForm;
class SendNumberForm;

// Runs one command of a screen. A failure of the database or of a file (an
// exception) takes the wait window down, shows `screen` again when neither it
// nor `log` is visible (a null `screen` is left alone), and is told in a
// message box; nothing is thrown on.
void runGuarded(QWidget* screen, const QWidget& log, const std::function<void()>& command);

// Connects each button to its command of `program`, run through runGuarded.
template <class Program>
void connectGuarded(Program* program, QWidget* screen, const QWidget* log,
                    std::initializer_list<std::pair<QPushButton*, void (Program::*)()>> commands) {
    for (const auto& [button, command] : commands)
        QObject::connect(button, &QPushButton::clicked, program, [program, screen, log, command] {
            runGuarded(screen, *log, [&] { (program->*command)(); });
        });
}

// The windows of a send screen set up: each captioned by its name, `screen`
// placed and told the output device, the log viewer returning to `screen`.
void setUpSendWindows(SendNumberForm& screen, LogViewerForm& log, std::initializer_list<QWidget*> others);

// Before the program leaves: each window (null ones skipped) hidden, the wait
// window unloaded, the pending events handled.
void hideForLeaving(std::initializer_list<QWidget*> windows);

// The subject of mail `number` (blanks around it ignored); "" when none.
std::string mailSubject(db::Database& master, const std::string& number);

// "印刷してもよろしいですか？": true when the user answers OK.
bool confirmPrint();

// "準備の番号": the number the mail preparation last used (its PRM file
// `prmFile`) into the frame, its subject through `subjectOf`, the focus to the
// window's first field. A missing file gives an empty number.
void takePreparedNumber(SendNumberForm& form, const std::filesystem::path& prmFile,
                        const std::function<std::string(const std::string&)>& subjectOf);

// "本文内容表示": the body of mail `number` in the body window, shown and
// raised. When the mail row is missing: "該当№のデータはありません。" and the
// focus on `numberBox`. Costs one query and one read of the body file.
void showMailBody(db::Database& master, const std::string& number, QWidget* numberBox, BodyViewWindow& body);

} // namespace tmv::mail
