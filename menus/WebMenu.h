// The web-sending menu `WBXLM10`: the picture form `FRM_WBXLM101` and the
// button-style form `FRM_WBXLM103` over one menu state (remembered item,
// picture number; 7 = the button-style form), the service pages, and the
// monthly restart of the web-send count.
#pragma once

#include "menus/InstanceLock.h"
#include "menus/MenuForm.h"

#include <functional>
#include <memory>
#include <string>

namespace tmv::menus {

inline constexpr const char* kWebMenuCode = "WBXLM10";

// The month the web-send count is kept for must be `currentMonth`
// ("YYYYMM"): true when the count has to start again (the stored month
// differs).
bool webSendMonthChanged(const std::string& storedMonth, const std::string& currentMonth);

class WebMenu;
class MenuBackground;

// The common frame of both forms: the menu frame and the maker label; Esc
// leaves the web-sending menu.
class WebMenuForm : public MenuForm {
    Q_OBJECT
public:
    WebMenuForm(WebMenu& menu, const char* name, const QString& caption, int widthTwips);
    ~WebMenuForm() override;
    // The window set-up: placement, caption, panels.
    void load();
    virtual bool pictureForm() const = 0;
    [[noreturn]] void leave() override;

protected:
    WebMenu& menu_;
    QLabel* shpEn_ = nullptr;
};

class FRM_WBXLM101 : public WebMenuForm {
    Q_OBJECT
public:
    explicit FRM_WBXLM101(WebMenu& menu);
    bool pictureForm() const override { return true; }
    void setBackground(int picture);

private:
    MenuBackground* background_ = nullptr;
};

class FRM_WBXLM103 : public WebMenuForm {
    Q_OBJECT
public:
    explicit FRM_WBXLM103(WebMenu& menu);
    bool pictureForm() const override { return false; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

class WebMenu {
public:
    WebMenu();
    ~WebMenu();

    // The start routine after the start-up: state file, picture form,
    // once-only check (false after the message), month, picture, marking.
    bool start();

    WebMenuForm* current() const { return current_.get(); }
    int rememberedItem() const { return item_; }
    int pictureNumber() const { return picture_; }

    // `SP_SetWebMenuPicture`.
    void setPicture(int n);
    void showButtonMenu();
    void showPictureMenu();
    // `SP_MarkWebMenuItem`.
    void markItem(int item);

    // A program item (returns only when the menu stays).
    void chooseItem(QWidget* control, const QString& code);
    // "Webメニュー" / "機能のご紹介": the page in the browser; the menu stays.
    void openPage(QWidget* control, const QString& pageCode);
    // Esc: back to the program that started the menu. Never returns.
    [[noreturn]] void leave();

private:
    void replaceCurrent(std::unique_ptr<WebMenuForm> next);
    void writeState(bool flag);

    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<WebMenuForm> current_;
    int item_ = 0;
    int picture_ = 2;
};

// The start routine of `WBXLM10`.
int runWebMenu(const std::function<void(WebMenu&)>& afterShow = {});

} // namespace tmv::menus
