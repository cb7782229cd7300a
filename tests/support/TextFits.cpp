#include "tests/support/TextFits.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QWidget>

namespace tmv::test {
namespace {

QString nameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

QString plainText(const QLabel* label)
{
    if (Qt::mightBeRichText(label->text()) || label->textFormat() == Qt::RichText) {
        QTextDocument doc;
        doc.setHtml(label->text());
        return doc.toPlainText();
    }
    return label->text();
}

// A label's text without the mnemonic marker "&".
QString withoutMnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

void report(QStringList& out, const QWidget* w, const QString& text, QSize need, QSize have)
{
    out << QStringLiteral("%1 '%2' needs %3x%4, has %5x%6")
               .arg(nameOf(w), text)
               .arg(need.width()).arg(need.height())
               .arg(have.width()).arg(have.height());
}

void checkLabel(QStringList& out, const QLabel* label)
{
    if (label->pixmap().isNull() == false || label->movie())
        return;
    const QString text = plainText(label);
    if (text.trimmed().isEmpty())
        return;
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                      -label->margin(), -label->margin());
    const QFontMetrics fm(label->font());
    int flags = int(label->alignment());
    if (label->wordWrap())
        flags |= Qt::TextWordWrap;
    const QRect need = fm.boundingRect(QRect(0, 0, label->wordWrap() ? room.width() : 100000, 100000),
                                       flags, text);
    // One pixel of slack: font metrics round, the style's drawing does not.
    if (need.width() > room.width() + 1 || need.height() > room.height() + 1)
        report(out, label, text, need.size(), room.size());
}

void checkButton(QStringList& out, const QAbstractButton* button)
{
    const QString text = withoutMnemonic(button->text());
    if (text.trimmed().isEmpty())
        return;
    // The room the style leaves for the caption: the contents rectangle of a
    // push button, the part beside the indicator of a check or radio box.
    QRect room = button->contentsRect();
    if (auto* check = qobject_cast<const QCheckBox*>(button)) {
        QStyleOptionButton option;
        option.initFrom(check);
        room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
    } else if (auto* radio = qobject_cast<const QRadioButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        room = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    } else if (auto* push = qobject_cast<const QPushButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    }
    const QFontMetrics fm(button->font());
    const QRect need = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextShowMnemonic, button->text());
    int iconWidth = 0;
    if (!button->icon().isNull())
        iconWidth = button->iconSize().width() + 4;
    if (need.width() + iconWidth > room.width() + 1 || need.height() > room.height() + 1)
        report(out, button, text, QSize(need.width() + iconWidth, need.height()), room.size());
}

void checkGroupTitle(QStringList& out, const QGroupBox* box)
{
    const QString text = withoutMnemonic(box->title());
    if (text.trimmed().isEmpty())
        return;
    const QFontMetrics fm(box->font());
    const int need = fm.horizontalAdvance(text) + (box->isCheckable() ? 20 : 8);
    if (need > box->width() + 1)
        report(out, box, text, QSize(need, fm.height()), box->size());
}

void checkLineEdit(QStringList& out, const QLineEdit* edit)
{
    // Only read-only boxes show text the clerk cannot scroll through.
    if (!edit->isReadOnly() || edit->text().isEmpty())
        return;
    QStyleOptionFrame option;
    option.initFrom(edit);
    const QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QFontMetrics fm(edit->font());
    const int need = fm.horizontalAdvance(edit->text()) + 4;
    if (need > room.width() + 1)
        report(out, edit, edit->text(), QSize(need, fm.height()), room.size());
}

} // namespace

QStringList textFitProblems(QWidget* root)
{
    QStringList out;
    if (!root)
        return out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(root) && w != root)
            continue;
        if (w->width() <= 0 || w->height() <= 0)
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            checkLabel(out, label);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            checkButton(out, button);
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            checkGroupTitle(out, box);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            checkLineEdit(out, edit);
    }
    return out;
}

} // namespace tmv::test
