/*
 * Supplies the shared font and labels of several screens and turns a click on their hard-copy
 * picture into a copy of the form.
 */
#include "exchange/ScreenParts.h"

#include "foundation/HardCopy.h"
#include "menus/MenuWidgets.h"
#include "platform/ui/FormStyle.h"

#include <QEvent>
#include <QLabel>

namespace tmv::exchange {

QFont screenFace(double points) {
    return ui::screenFont(QStringLiteral("ＭＳ Ｐ明朝"), points);
}

QLabel* placeFaceLabel(QWidget* parent, const char* name, const QString& text, double points, int left,
                       int top) {
    return menus::placeLabel(parent, name, text, screenFace(points), left, top);
}

bool hardCopyClicked(QWidget* form, const QObject* watched, const QEvent* event) {
    // Only the button's release counts, whichever button it is, so the press before it makes no
    // second copy.
    if (event->type() != QEvent::MouseButtonRelease || watched->objectName() != QLatin1String("imgHDCopy"))
        return false;
    foundation::SP_HardCopyForm(form);
    return true;
}

} // namespace tmv::exchange
