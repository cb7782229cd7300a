/*
 * Places list boxes and rows of buttons by twip coordinates, leaving the making of each button to
 * placeButton.
 */
#include "platform/ui/FormRows.h"

#include "platform/ui/FormStyle.h"

#include <QListWidget>
#include <QPushButton>

namespace tmv::ui {

int placeButtonRow(QWidget* parent, int left, int top, int height, int gap,
                   std::initializer_list<RowButton> buttons) {
    for (const auto& b : buttons) {
        *b.slot = placeButton(parent, b.name, QString::fromUtf8(b.caption), left, top, b.width, height);
        // Summed in twips, so pixel rounding does not build up along the row: from left 100, width
        // 1200 and gap 60 put the next button at 1360.
        left += b.width + gap;
    }
    return left;
}

QListWidget* placeList(QWidget* parent, const char* name, const QFont& font, int left, int top, int width,
                       int height) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFont(font);
    list->setGeometry(tw(left), tw(top), tw(width), tw(height));
    return list;
}

} // namespace tmv::ui
