/*
 * Places list boxes at twip coordinates and keeps a growing list's newest row in view, with
 * addRunLine leaning on showListEnd for that.
 */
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

void showListEnd(QListWidget* list, bool select) {
    list->setUniformItemSizes(true);
    if (list->count() > 0)
        list->setCurrentRow(list->count() - 1);
    list->scrollToBottom();
    // Current row and selection are separate states in Qt, so both are cleared, after the
    // scrolling is done.
    if (!select) {
        list->setCurrentRow(-1);
        list->clearSelection();
    }
}

void addRunLine(QListWidget* list, const QString& line) {
    list->addItem(line);
    showListEnd(list);
}

} // namespace tmv::ui
