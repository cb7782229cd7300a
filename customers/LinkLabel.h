// A link on a form: a click label in blue, underlined, under the pointing
// hand, placed at twip coordinates (its click is the caller's to connect).
// Header only; it costs what the label costs and cannot fail.
#pragma once

#include "customers/RegistrationWidgets.h"

#include <QColor>
#include <QFont>

namespace tmv::customers {

inline ClickLabel* placeLink(QWidget* parent, const char* name, const QString& text, int left, int top,
                             int width, int height = 360) {
    auto* link = new ClickLabel(name, text, parent);
    link->setGeometry(tw(left), tw(top), tw(width), tw(height));
    setForeColor(link, QColor(0, 0, 255));
    QFont underlined = link->font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

} // namespace tmv::customers
