// The commands of the number frame that the sending and the web-submission
// programs share ("準備の番号", "本文内容表示"), and the guard that runs every
// command of their screens.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

class QWidget;

namespace tmv::db {
class Database;
}

namespace tmv::mail {

class BodyViewWindow;
class SendNumberForm;

// Runs one command of a screen. A failure of the database or of a file (an
// exception) takes the wait window down, shows `screen` again when neither it
// nor `log` is visible (a null `screen` is left alone), and is told in a
// message box; nothing is thrown on.
void runGuarded(QWidget* screen, const QWidget& log, const std::function<void()>& command);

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
