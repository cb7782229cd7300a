#include "platform/ui/ListBox.h"

#include "platform/ui/FormStyle.h"

#include <QListWidget>

namespace tmv::ui {

QListWidget* placeList(QWidget* parent, const char* name, const QFont& font, int left, int top, int width,
                       int height) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFont(font);
    list->setGeometry(tw(left), tw(top), tw(width), tw(height));
    return list;
}

} // namespace tmv::ui
