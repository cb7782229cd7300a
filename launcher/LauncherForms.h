// The screens of the launcher `LN1START` (the base folder of a first
// installation) and of the shortcut tool `ln1iconCre`.
#pragma once

#include "launcher/Installer.h"
#include "menus/InstanceLock.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tmv::launcher {

class FRM_LN1START : public QWidget {
    Q_OBJECT
public:
    explicit FRM_LN1START(const Installer& installer, QWidget* parent = nullptr);
    ~FRM_LN1START() override;

    // The load step: the once-only check (false after the message), centring.
    bool load();

    QLineEdit* folderField() const { return drive_; }

    // "次へ": installs on the chosen folder. Returns only when the folder is
    // refused (the screen stays for another choice); otherwise the process
    // ends (the start screen started, or the failure reported).
    void next();
    // "終了" or Esc: the empty local folders are removed again, then the end.
    [[noreturn]] void giveUp();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void browse();

    const Installer& installer_;
    std::unique_ptr<menus::InstanceLock> lock_;
    QLineEdit* drive_;
    QPushButton* cmdNext_;
    QPushButton* cmdEsc_;
};

// The start routine of `LN1START`.
int runLauncher(const std::function<void(FRM_LN1START&)>& afterShow = {});

class FRM_ln1iconCre : public QWidget {
    Q_OBJECT
public:
    explicit FRM_ln1iconCre(QWidget* parent = nullptr);
    ~FRM_ln1iconCre() override;

    bool load();
    // "作成": makes the shortcut and reports what really happened, then ends.
    [[noreturn]] void create();
    [[noreturn]] void cancel();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    std::unique_ptr<menus::InstanceLock> lock_;
};

// The message for the outcome of the shortcut tool.
std::string shortcutOutcomeMessage(bool ok, const std::string& error);

// The start routine of `ln1iconCre`.
int runShortcutTool(const std::function<void(FRM_ln1iconCre&)>& afterShow = {});

} // namespace tmv::launcher
