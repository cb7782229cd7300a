#include "tests/support/TextFits.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QWidget>

#include <cstdlib>

#include <vector>

namespace tmv::test {
namespace {

// One pixel of slack everywhere: font metrics round, the style's drawing does not.
constexpr int kSlack = 1;

QString nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

bool isRichText(const QLabel* label) {
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

QString plainText(const QLabel* label) {
    if (isRichText(label)) {
        QTextDocument doc;
        doc.setHtml(label->text());
        return doc.toPlainText();
    }
    return label->text();
}

// A caption's text without the mnemonic marker "&".
QString withoutMnemonic(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QString shortText(const QString& text) {
    QString one = text;
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return one.size() > 40 ? one.left(40) + QStringLiteral("…") : one;
}

// Where a widget draws its caption, in its own coordinates, and the room it
// gives it. An empty `text` means there is nothing to check.
struct Caption {
    QString text;
    QRect ink;    // the lines the text takes (may reach past `room`)
    QRect room;   // the part of the widget the text may take
    QRect glyphs; // what the text really inks, for overlaps (the ink when not known closer)
};

// The glyphs of one line of plain text laid out in `line` (its top at the top
// of the line box): the font's box less the empty leading and descent.
QRect glyphsOfLine(const QFontMetrics& fm, const QString& text, const QRect& line) {
    QRect tight = fm.tightBoundingRect(text);
    tight.translate(line.left(), line.top() + fm.ascent());
    return tight.isEmpty() ? line : tight;
}

Caption labelCaption(const QLabel* label) {
    Caption c;
    if (!label->pixmap().isNull() || label->movie())
        return c;
    c.text = plainText(label);
    if (c.text.trimmed().isEmpty()) {
        c.text.clear();
        return c;
    }
    const int m = label->margin();
    c.room = label->contentsRect().adjusted(m, m, -m, -m);
    if (isRichText(label)) {
        // Laid out as the label lays it out: its font, no document margin,
        // wrapped to its width when it wraps.
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setHtml(label->text());
        if (label->wordWrap())
            doc.setTextWidth(c.room.width());
        const QSizeF size = doc.documentLayout()->documentSize();
        const int width = label->wordWrap() ? qCeil(doc.idealWidth()) : qCeil(size.width());
        c.ink = QStyle::alignedRect(Qt::LeftToRight, label->alignment(), QSize(width, qCeil(size.height())),
                                    c.room);
        c.glyphs = c.ink;
        return c;
    }
    const QFontMetrics fm(label->font());
    int flags = int(label->alignment());
    if (label->wordWrap())
        flags |= Qt::TextWordWrap;
    if (label->wordWrap()) {
        const QRect wrapped = fm.boundingRect(QRect(0, 0, c.room.width(), 100000), flags, c.text);
        c.ink = QStyle::alignedRect(Qt::LeftToRight, label->alignment(), wrapped.size(), c.room);
        // A word wider than the line still sticks out on the right.
        c.ink.setWidth(std::max(c.ink.width(), wrapped.width()));
        c.glyphs = c.ink;
    } else {
        c.ink = fm.boundingRect(c.room, flags, c.text);
        c.glyphs = c.text.contains(QLatin1Char('\n')) ? c.ink : glyphsOfLine(fm, c.text, c.ink);
    }
    return c;
}

Caption buttonCaption(const QAbstractButton* button) {
    Caption c;
    c.text = withoutMnemonic(button->text());
    if (c.text.trimmed().isEmpty()) {
        c.text.clear();
        return c;
    }
    // The room the style leaves for the caption: the contents rectangle of a
    // push button, the part beside the indicator of a check or radio box.
    QStyleOptionButton option;
    option.initFrom(button);
    c.room = button->contentsRect();
    Qt::Alignment align = Qt::AlignCenter;
    if (qobject_cast<const QCheckBox*>(button)) {
        c.room = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
        align = Qt::AlignLeft | Qt::AlignVCenter;
    } else if (qobject_cast<const QRadioButton*>(button)) {
        c.room = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
        align = Qt::AlignLeft | Qt::AlignVCenter;
    } else if (qobject_cast<const QPushButton*>(button)) {
        c.room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    const QFontMetrics fm(button->font());
    QSize need = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextShowMnemonic, button->text()).size();
    if (!button->icon().isNull())
        need.rwidth() += button->iconSize().width() + 4;
    c.ink = QStyle::alignedRect(Qt::LeftToRight, align, need, c.room);
    c.glyphs = c.ink;
    return c;
}

Caption groupCaption(const QGroupBox* box) {
    Caption c;
    c.text = withoutMnemonic(box->title());
    if (c.text.trimmed().isEmpty()) {
        c.text.clear();
        return c;
    }
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    option.textAlignment = box->alignment();
    c.room = box->rect();
    const QFontMetrics fm(box->font());
    const QRect label =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    c.ink = QRect(label.topLeft(), QSize(fm.horizontalAdvance(c.text), fm.height()));
    c.glyphs = glyphsOfLine(fm, c.text, c.ink);
    return c;
}

Caption lineEditCaption(const QLineEdit* edit) {
    Caption c;
    // Only read-only boxes show text the clerk cannot scroll through.
    if (!edit->isReadOnly() || edit->text().isEmpty())
        return c;
    c.text = edit->text();
    QStyleOptionFrame option;
    option.initFrom(edit);
    c.room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QFontMetrics fm(edit->font());
    c.ink = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignLeft | Qt::AlignVCenter,
                                QSize(fm.horizontalAdvance(c.text) + 4, fm.height()), c.room);
    c.glyphs = c.ink;
    return c;
}

Caption captionOf(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w))
        return labelCaption(label);
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return buttonCaption(button);
    if (auto* box = qobject_cast<const QGroupBox*>(w))
        return groupCaption(box);
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return lineEditCaption(edit);
    return {};
}

// The inside of a control that paints it whole; its children are part of it.
bool isCompound(const QWidget* w) {
    return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTabBar*>(w);
}

bool insideCompound(const QWidget* w, const QWidget* root) {
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (isCompound(p))
            return true;
    return false;
}

// True when `a` lies in the ancestry of `b` (or is it).
bool isAncestorOf(const QWidget* a, const QWidget* b);

// True when `upper` is painted after `lower` (both below `root`, neither in
// the other's ancestry): of the two branches at their nearest common
// ancestor, the later child is on top.
bool stackedAbove(const QWidget* upper, const QWidget* lower) {
    for (const QWidget* a = upper; a; a = a->parentWidget()) {
        const QWidget* parent = a->parentWidget();
        if (!parent || !isAncestorOf(parent, lower))
            continue;
        const QWidget* b = lower;
        while (b->parentWidget() != parent)
            b = b->parentWidget();
        const QObjectList& children = parent->children();
        return children.indexOf(const_cast<QWidget*>(a)) > children.indexOf(const_cast<QWidget*>(b));
    }
    return false;
}

// The part of `v` that hides or spoils the text of `w`: the whole of a
// control (entry box, button, list, combo box), whichever is on top; the text
// of a transparent label or a group title; a filled panel or framed label as
// a whole when it lies on top of `w`, by its text only when `w` lies on top
// of it. Empty for a plain container, whose children count on their own.
QRect paintedPart(const QWidget* v, const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(v)) {
        const bool opaque = label->autoFillBackground() || label->frameShape() != QFrame::NoFrame ||
                            !label->pixmap().isNull();
        if (opaque && stackedAbove(v, w))
            return label->rect();
        const Caption c = labelCaption(label);
        return c.text.isEmpty() ? QRect() : c.glyphs;
    }
    if (qobject_cast<const QGroupBox*>(v)) {
        const Caption c = captionOf(v);
        return c.text.isEmpty() ? QRect() : c.glyphs;
    }
    if (qobject_cast<const QAbstractButton*>(v) || qobject_cast<const QLineEdit*>(v) || isCompound(v) ||
        qobject_cast<const QSlider*>(v))
        return v->rect();
    if (v->autoFillBackground() && stackedAbove(v, w))
        return v->rect();
    return {};
}

// True when `a` lies in the ancestry of `b` (or is it).
bool isAncestorOf(const QWidget* a, const QWidget* b) {
    for (const QWidget* p = b; p; p = p->parentWidget())
        if (p == a)
            return true;
    return false;
}

QRect inRoot(const QWidget* w, const QRect& r, const QWidget* root) {
    return QRect(w->mapTo(root, r.topLeft()), r.size());
}

void report(QStringList& out, const QWidget* w, const Caption& c, const QString& what) {
    out << QStringLiteral("%1 '%2' %3").arg(nameOf(w), shortText(c.text), what);
}

bool sticksOut(const QRect& ink, const QRect& room) {
    return ink.left() < room.left() - kSlack || ink.top() < room.top() - kSlack ||
           ink.right() > room.right() + kSlack || ink.bottom() > room.bottom() + kSlack;
}

bool overlaps(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.width() > kSlack && both.height() > kSlack;
}

} // namespace

QStringList textFitProblems(QWidget* root) {
    QStringList out;
    if (!root)
        return out;
    std::vector<QWidget*> shown;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (w != root && (!w->isVisibleTo(root) || w->isWindow()))
            continue;
        if (w->width() <= 0 || w->height() <= 0)
            continue;
        shown.push_back(w);
    }

    for (QWidget* w : shown) {
        if (insideCompound(w, root))
            continue;
        const Caption c = captionOf(w);
        if (c.text.isEmpty())
            continue;
        // 1. The text against the room its own widget gives it.
        if (c.ink.width() > c.room.width() + kSlack || c.ink.height() > c.room.height() + kSlack) {
            report(out, w, c,
                   QStringLiteral("needs %1x%2, has %3x%4")
                       .arg(c.ink.width())
                       .arg(c.ink.height())
                       .arg(c.room.width())
                       .arg(c.room.height()));
            continue;
        }
        const QRect glyphs = inRoot(w, c.glyphs, root);
        // 2. Cut off by a widget it sits in.
        bool cut = false;
        for (QWidget* p = w->parentWidget(); p && isAncestorOf(root, p) && !cut; p = p->parentWidget()) {
            if (sticksOut(glyphs, inRoot(p, p->rect(), root))) {
                report(out, w, c, QStringLiteral("is cut off by %1").arg(nameOf(p)));
                cut = true;
            }
            if (p == root)
                break;
        }
        if (cut)
            continue;
        // 3. Drawn over, or drawing over, another control.
        for (QWidget* v : shown) {
            if (v == w || v == root || isAncestorOf(v, w) || isAncestorOf(w, v) || insideCompound(v, root))
                continue;
            const QRect painted = paintedPart(v, w);
            if (painted.isEmpty())
                continue;
            if (overlaps(glyphs, inRoot(v, painted, root))) {
                report(out, w, c, QStringLiteral("overlaps %1").arg(nameOf(v)));
                break;
            }
        }
    }
    return out;
}

QStringList cutOffWidgets(QWidget* root) {
    QStringList out;
    if (!root)
        return out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->isWindow() || insideCompound(w, root))
            continue;
        if (w->width() <= 0 || w->height() <= 0)
            continue;
        const QRect own = inRoot(w, w->rect(), root);
        for (QWidget* p = w->parentWidget(); p && isAncestorOf(root, p); p = p->parentWidget()) {
            const QRect room = inRoot(p, p->rect(), root);
            if (!room.contains(own)) {
                out << QStringLiteral("%1 (%2,%3 %4x%5) runs past %6 (%7x%8)")
                           .arg(nameOf(w))
                           .arg(own.x())
                           .arg(own.y())
                           .arg(own.width())
                           .arg(own.height())
                           .arg(nameOf(p))
                           .arg(room.width())
                           .arg(room.height());
                break;
            }
            if (p == root)
                break;
        }
    }
    return out;
}

void expectTextFits(QWidget& window) {
    const QStringList problems = textFitProblems(&window);
    EXPECT_TRUE(problems.isEmpty()) << window.objectName().toStdString() << ": "
                                    << problems.join("\n").toStdString();
}

void saveShot(QWidget& window, const char* name) {
    if (const char* dir = std::getenv("TMV_SHOT_DIR")) {
        QApplication::processEvents();
        window.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
}

} // namespace tmv::test
