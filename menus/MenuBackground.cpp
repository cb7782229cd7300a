/*
 * Keeps one picture behind a form's controls and lets the user change it, with a single event
 * filter sorting out events by the object they came from. Releasing the button on a thumbnail only
 * reports its number to the callback; the picture changes when show() is called. The thumbnails
 * come from addThumbnailStrip, which names and numbers them in the way the filter expects.
 */
#include "menus/MenuBackground.h"

#include "menus/MenuWidgets.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QWidget>

namespace tmv::menus {

ItemLabel* addPictureItem(QWidget& form, const QString& code, const QString& caption, const QFont& font, int left,
                          int top, int tab) {
    auto* label = new ItemLabel("cmd" + code, caption, &form);
    label->setFont(font);
    QPalette pal = label->palette();
    // Only stored here: a label leaves its background unfilled until hiliteMenuItem turns
    // auto-fill on.
    pal.setColor(QPalette::Window, ui::vbColor(0x00FFFF80));
    label->setPalette(pal);
    label->adjustSize();
    label->move(ui::tw(left), ui::tw(top));
    setTabPosition(label, tab);
    return label;
}

MenuBackground::MenuBackground(QWidget& form, int left, int stripTop, int guideTop, const QFont& guideFont,
                               std::function<void(int)> chosen)
    : QObject(&form), form_(form), chosen_(std::move(chosen)) {
    addThumbnailStrip(&form, left, stripTop, this);
    guide_ = placeLabel(&form, "lblGaide", QStringLiteral("↑クリックすると背景がかわります"), guideFont, left, guideTop);
    guide_->hide();
    // Installed last, because the filter uses guide_ on the form's mouse moves.
    form.installEventFilter(this);
}

void MenuBackground::watchTitle(QLabel* title) {
    title->setMouseTracking(true);
    title->installEventFilter(this);
    titles_.push_back(title);
}

void MenuBackground::show(int number) {
    // Rendered once at the form's current size, so the form needs its final size before this call.
    picture_ = menuPicture(number, form_.size());
    form_.update();
}

bool MenuBackground::eventFilter(QObject* watched, QEvent* e) {
    if (watched == &form_) {
        if (e->type() == QEvent::Paint) {
            QPainter p(&form_);
            p.drawPixmap(0, 0, picture_);
        } else if (e->type() == QEvent::MouseMove) {
            guide_->hide();
        }
        return false; // the form goes on with the event as before
    }
    if (e->type() == QEvent::MouseButtonRelease && watched->objectName().startsWith("imgN1")) {
        if (chosen_) chosen_(watched->property("index").toInt());
        return true;
    }
    if (e->type() == QEvent::MouseMove && titles_.contains(watched)) {
        guide_->show();
        return true; // taken here: passed on to the form, the move would hide the guide at once
    }
    return false;
}

} // namespace tmv::menus
