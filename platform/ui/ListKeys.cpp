#include "platform/ui/ListKeys.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>

namespace tmv::ui {
namespace {

class ListPicker : public QObject {
public:
    ListPicker(QListWidget* list, std::function<void()> pick, int firstRow)
        : QObject(list), list_(list), pick_(std::move(pick)), firstRow_(firstRow) {
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->installEventFilter(this);
        // Rows added to a list without a current row: the first one is chosen.
        // A list cleared and filled again comes here too (clearing drops the
        // current row).
        connect(list_->model(), &QAbstractItemModel::rowsInserted, this, [this] { chooseFirstWhenNone(); });
        chooseFirstWhenNone();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != list_)
            return false;
        // A list whose choice was cleared while it was filled again offers
        // its first row when the clerk comes back to it.
        if (event->type() == QEvent::FocusIn && list_->currentRow() < 0)
            chooseFirstWhenNone();
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        key->accept();
        if (list_->currentRow() >= 0 && pick_)
            pick_();
        return true;
    }

private:
    void chooseFirstWhenNone() {
        if (list_->count() > firstRow_ && list_->currentRow() < 0)
            list_->setCurrentRow(firstRow_);
        else if (list_->currentItem() && !list_->currentItem()->isSelected())
            list_->currentItem()->setSelected(true);
    }

    QListWidget* list_;
    std::function<void()> pick_;
    int firstRow_;
};

} // namespace

void pickByKeyboard(QListWidget* list, std::function<void()> pick, int firstRow) {
    new ListPicker(list, std::move(pick), firstRow);
}

} // namespace tmv::ui
