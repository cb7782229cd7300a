// The run check of the spreadsheet programs: before a book is replaced, it
// must not be open in an office program. When it is, the dialog
// "ＥＸＣＥＬ２重起動" (`Frm_excel2jyu`) offers three ways on:
//   optTyudan   stop the job                                  → 1
//   optZokkou   "closed it, go on": checked again; still open → "Excel はまだ起動しています"
//               and the dialog again; free now                 → 2
//   optAutoQuit end the office program and go on: only a converter the
//               suite itself started may be ended (then         → 3, or
//               "EXCELが終了できません" → 4); a book open in the user's own
//               office program (or on another PC) is never closed for them:
//               the user is told to close it there, and the dialog comes again.
// A book that is not open answers 0 without any window; a stale lock (its
// office process gone) does not count (BookLock.h). After 1000 passes without
// a decision the answer is 0, as the original check did.
//
// Tests choose through RunCheckHooks; a started executable of a test build
// takes its choices from TMV_TEST_RUNCHECK ("optZokkou,optAutoQuit,..."; when
// they run out, optTyudan) and shows no dialog.
#pragma once
#include "excel/framework/BookLock.h"

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QRadioButton;

namespace tmv::excel {

enum class RunChoice { Stop, Closed, AutoQuit };

inline constexpr std::int16_t kRunCheckFree = 0;
inline constexpr std::int16_t kRunCheckStopped = 1;
inline constexpr std::int16_t kRunCheckClosed = 2;
inline constexpr std::int16_t kRunCheckEnded = 3;
inline constexpr std::int16_t kRunCheckFailed = 4;
// Codes after which the caller goes on (0, 2, 3).
inline bool runCheckGoesOn(std::int16_t code) {
    return code == kRunCheckFree || code == kRunCheckClosed || code == kRunCheckEnded;
}

class Frm_excel2jyu : public QDialog {
    Q_OBJECT
public:
    explicit Frm_excel2jyu(QWidget* parent = nullptr);
    // The book in question; the choice made last stays selected.
    void setBook(const std::string& book);
    RunChoice choice() const;

    QLabel* lblBook;
    QRadioButton* optTyudan;
    QRadioButton* optZokkou;
    QRadioButton* optAutoQuit;
    QPushButton* cmdF12;

protected:
    // Left only through its button: no close box, Esc does nothing.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

struct RunCheckHooks {
    std::function<RunChoice(const std::filesystem::path& book)> choose; // the dialog
    std::function<void(const std::string& text)> message;              // an OK message
    std::function<BookLockCheck(const std::filesystem::path& book)> check = [](const std::filesystem::path& b) {
        return checkBookLock(b);
    };
    std::function<bool(const BookLockCheck&)> endConverter = [](const BookLockCheck& c) {
        return endOwnConverters(c);
    };
};
// The dialog and the suite's message box (in a test build, TMV_TEST_RUNCHECK).
RunCheckHooks runCheckDialogHooks();

std::int16_t SP_XlsRunCheck(const std::filesystem::path& book, const RunCheckHooks& hooks);
std::int16_t SP_XlsRunCheck(const std::filesystem::path& book);

// The text that tells the user to close the book in the program that has it.
std::string closeItThereText(const std::filesystem::path& book, const BookLockCheck& lock);

} // namespace tmv::excel
