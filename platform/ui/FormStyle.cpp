/*
 * Builds and colours the widgets of the forms from twip sizes, which tw turns into pixels at the
 * moment of placing. The place functions give each widget a parent, which then owns it, and return
 * the pointer for further set-up. Colours are set by changing a copy of the widget's palette and
 * putting it back, so the roles not named keep their values. Two parts live on after their call:
 * the icon cache, tied to the application object, and the focus watcher, tied to its field.
 */
#include "platform/ui/FormStyle.h"

#include "platform/ui/ImText.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <map>

namespace tmv::ui {

// Red is the lowest byte, the reverse of the usual RRGGBB: 0x00FF8000 gives red 0, green 0x80,
// blue 0xFF.
QColor vbColor(unsigned bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Only the style word and a full-width Ｐ in the name are looked at: "ＭＳ Ｐ明朝" gives IPAPMincho, "ＭＳ
// 明朝" gives IPAMincho. A name with neither style word gets the proportional gothic. The point size
// must be above 0, as Qt requires.
QFont screenFont(const QString& face, double points, bool bold) {
    QString family = "IPAPGothic";
    if (face.contains(QStringLiteral("明朝")))
        family = face.contains(QStringLiteral("Ｐ")) ? "IPAPMincho" : "IPAMincho";
    else if (face.contains(QStringLiteral("ゴシック")))
        family = face.contains(QStringLiteral("Ｐ")) ? "IPAPGothic" : "IPAGothic";
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

namespace {

// The icons made so far, owned by the application (a new application starts
// afresh) and dropped when its style changes.
class StandardIconCache : public QObject {
public:
    explicit StandardIconCache(QObject* app) : QObject(app) {}
    // A QPointer, so that it turns null when the style is deleted; a new style at the same address
    // is then not taken for the old one.
    QPointer<QStyle> style;
    std::map<int, QIcon> icons;
};

} // namespace

QIcon standardIcon(QStyle::StandardPixmap which) {
    QStyle* style = QApplication::style();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !style)
        return style ? style->standardIcon(which) : QIcon();
    // The application deletes the cache as its child, and this pointer then turns null, so the
    // next application gets a new cache instead of a dangling one.
    static QPointer<StandardIconCache> cache;
    if (!cache)
        cache = new StandardIconCache(app);
    // Icons belong to the style that drew them, so the map is emptied before the lookup whenever
    // the style is another one. A new cache has a null style and passes through here too.
    if (cache->style != style) {
        cache->icons.clear();
        cache->style = style;
    }
    auto found = cache->icons.find(which);
    if (found == cache->icons.end())
        found = cache->icons.emplace(which, style->standardIcon(which)).first;
    return found->second;
}

void fillBackColor(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

void setBackColor(QWidget* widget, const QColor& color) {
    // Window colours the background and Base, set below, the field of an entry or list box. The
    // palette is read again after this call so that the Window colour just set is kept.
    fillBackColor(widget, color);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Base, color);
    widget->setPalette(pal);
}

void setForeColor(QWidget* widget, const QColor& color) {
    QPalette pal = widget->palette();
    // Labels draw their text with WindowText and buttons with ButtonText, so both are set and the
    // caller need not know which kind it has.
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    widget->setPalette(pal);
}

void setUpFixedForm(QWidget& form, const char* name, const QString& caption, int widthTwips, int heightTwips,
                    const QFont& font, bool dialog) {
    form.setObjectName(name);
    form.setWindowTitle(caption);
    // CustomizeWindowHint turns off the default title bar buttons, leaving the title alone.
    // Changing the flags hides a window that is already visible, so this belongs before show().
    form.setWindowFlags((dialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    form.setFixedSize(tw(widthTwips), tw(heightTwips));
    form.setFont(font);
}

QPushButton* placeButton(QWidget* parent, const char* name, const QString& caption, int left, int top,
                         int width, int height) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Inside a QDialog push buttons are auto-default unless told otherwise, and Enter would press
    // one.
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setGeometry(tw(left), tw(top), tw(width), tw(height));
    return button;
}

QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                   int height) {
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(name);
    label->setGeometry(tw(left), tw(top), tw(width), tw(height));
    return label;
}

ImText* placeField(QWidget* parent, const char* name, int maxBytes, CharType type, int left, int top, int width,
                   int height) {
    auto* field = new ImText(parent);
    field->setObjectName(name);
    field->SetTag("IN");
    field->SetMaxLength(maxBytes);
    field->setCharType(type);
    field->setGeometry(tw(left), tw(top), tw(width), tw(height));
    return field;
}

// Row 0 holds the labels and row 1 the buttons, one column per pair. The layout is returned
// without a parent, so the caller must put it in a widget or another layout. The buttons must
// already exist.
QGridLayout* keyHintBar(QWidget* parent, std::initializer_list<std::pair<const char*, QPushButton*>> keys) {
    auto* bar = new QGridLayout;
    int column = 0;
    for (const auto& [key, button] : keys) {
        auto* label = new QLabel(QString::fromUtf8(key), parent);
        label->setAlignment(Qt::AlignCenter);
        bar->addWidget(label, 0, column);
        bar->addWidget(button, 1, column);
        ++column;
    }
    return bar;
}

// ---- group boxes, the status line and focus hints of the main windows ----

QGroupBox* placeGroup(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                      int height) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    group->setGeometry(tw(left), tw(top), tw(width), tw(height));
    return group;
}

QLabel* placeStatusLine(QWidget* form, int top, int width) {
    // The height of 445 twips comes to (445 + 7) / 15 = 30 pixels.
    QLabel* status = placeLabel(form, "stb_Guaid", QString(), 0, top, width, 445);
    status->setFrameShape(QFrame::Panel);
    status->setFrameShadow(QFrame::Sunken);
    return status;
}

namespace {

// Watches one field's focus for its hint; passes every event on.
class FocusHint : public QObject {
public:
    // Being a child of the field, the watcher is deleted with it and needs no removal. The hint is
    // not owned and may be deleted first.
    FocusHint(QWidget* field, QWidget* hint) : QObject(field), hint_(hint) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!hint_) {
            // The hint went first while its window was being taken down.
        } else if (event->type() == QEvent::FocusIn) {
            hint_->show();
            hint_->raise();
        } else if (event->type() == QEvent::FocusOut) {
            hint_->hide();
        }
        // The base class answers false, so the field still handles its own focus events.
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> hint_;
};

} // namespace

// Nothing is shown or hidden until the first focus change, so a hint that should start hidden has
// to be hidden by the caller.
void showWhileFocused(QWidget* field, QWidget* hint) {
    field->installEventFilter(new FocusHint(field, hint));
}

} // namespace tmv::ui
