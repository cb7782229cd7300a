#include "platform/ui/FocusFrame.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace tmv::ui {
namespace {

constexpr int kFrameWidth = 2;

class FocusFrameStyle : public QProxyStyle {
public:
    explicit FocusFrameStyle(QStyle* base) : QProxyStyle(base) { setObjectName(QStringLiteral("tmv-focus-frame")); }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect) {
            // A push button has its frame along its edge (below); elsewhere
            // (the caption of a check box or an option button, the current
            // row of a list, a tab) a one-pixel frame.
            if (!qobject_cast<const QPushButton*>(widget))
                frame(painter, option->rect, 1);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if ((element == PE_PanelButtonCommand || element == PE_FrameLineEdit) && focused(option))
            frame(painter, option->rect.adjusted(1, 1, -1, -1), kFrameWidth);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if ((control == CC_ComboBox || control == CC_SpinBox) && focused(option))
            frame(painter, option->rect.adjusted(1, 1, -1, -1), kFrameWidth);
    }

private:
    static bool focused(const QStyleOption* option) {
        return (option->state & State_HasFocus) && (option->state & State_Enabled);
    }

    static void frame(QPainter* painter, const QRect& rect, int width) {
        if (rect.width() <= 2 * width || rect.height() <= 2 * width)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(kFocusFrameColor);
        const QRect r = rect;
        painter->drawRect(QRect(r.left(), r.top(), r.width(), width));
        painter->drawRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width));
        painter->drawRect(QRect(r.left(), r.top() + width, width, r.height() - 2 * width));
        painter->drawRect(QRect(r.right() - width + 1, r.top() + width, width, r.height() - 2 * width));
        painter->restore();
    }
};

} // namespace

void installFocusFrame(QApplication& app) {
    QStyle* present = QApplication::style();
    if (present && present->objectName() == QStringLiteral("tmv-focus-frame"))
        return;
    // The proxy owns its base; the application's present style goes with the
    // change, so the base is a fresh one of the same kind.
    QStyle* base = present ? QStyleFactory::create(present->name()) : nullptr;
    app.setStyle(new FocusFrameStyle(base));
}

} // namespace tmv::ui
