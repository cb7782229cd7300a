#include "settings/MaintWidgets.h"

#include "customers/RegistrationWidgets.h"
#include "foundation/HardCopy.h"
#include "platform/ui/ImText.h"

#include <QLabel>

namespace tmv::settings::maint {

using customers::kTitleBlue;
using customers::screenFont;
using customers::setBackColor;
using customers::setForeColor;
using customers::tw;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                  int height) {
    return ui::placeLabel(parent, name, text, left, top, width, height);
}

QLabel* titleBand(QWidget* form, int width, const QString& text) {
    auto* band = new QWidget(form);
    band->setObjectName("picTitle");
    band->setGeometry(0, 0, tw(width), tw(560));
    setBackColor(band, kTitleBlue);
    auto* title = makeLabel(band, "lblTitle", text, 900, 80, width - 1200, 400);
    title->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14, true));
    setForeColor(title, Qt::white);
    QWidget* hardCopy = foundation::makeHardCopyPicture(form);
    hardCopy->setParent(band);
    hardCopy->move(tw(90), tw(90));
    hardCopy->setFocusPolicy(Qt::NoFocus);
    return title;
}

ui::ImText* makeField(QWidget* parent, const char* name, int maxBytes, ui::CharType type, int left, int top,
                      int width) {
    return ui::placeField(parent, name, maxBytes, type, left, top, width, 420);
}

QWidget* runStrip(QWidget* form, int top, int width) {
    auto* run = new QWidget(form);
    run->setObjectName("picRUN");
    run->setGeometry(0, tw(top), tw(width), tw(800));
    setBackColor(run, kTitleBlue);
    return run;
}

} // namespace tmv::settings::maint
