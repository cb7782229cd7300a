// The picture behind a picture menu: the strip of six thumbnails that choose
// it, the guide "↑クリックすると背景がかわります" shown while the mouse is over
// one of the title labels and hidden again when it moves over the form, and
// the chosen picture painted under the form's controls. It watches the form,
// the thumbnails and the title labels as their event filter, so the form
// itself paints and filters nothing for it.
#pragma once
#include <QList>
#include <QObject>
#include <QPixmap>
#include <functional>

class QFont;
class QLabel;
class QString;
class QWidget;

namespace tmv::menus {

class ItemLabel;

// An item of a picture menu: the label cmd<code> with its caption in `font`
// on the items' light background, at (left, top) in twips, at tab position
// `tab`.
ItemLabel* addPictureItem(QWidget& form, const QString& code, const QString& caption, const QFont& font, int left,
                          int top, int tab);

class MenuBackground : public QObject {
    Q_OBJECT
public:
    // The strip at (left, stripTop) and the guide at (left, guideTop), in
    // twips; a click on a thumbnail calls `chosen` with its number (1 to 6).
    MenuBackground(QWidget& form, int left, int stripTop, int guideTop, const QFont& guideFont,
                   std::function<void(int)> chosen);
    // A title label over which the guide shows.
    void watchTitle(QLabel* title);
    // Paints menu picture `number` behind the form from now on.
    void show(int number);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget& form_;
    QLabel* guide_;
    QPixmap picture_;
    QList<QObject*> titles_;
    std::function<void(int)> chosen_;
};

} // namespace tmv::menus
