// The control that has the focus can be told at a glance on every kind of
// form: its whole edge changes, against the same control without the focus,
// by a contrast a clerk sees from the chair (3:1, the least asked of a
// control's boundary), on the grey default face and on the coloured panels
// the forms paint.
#include "platform/ui/Application.h"
#include "platform/ui/EntryFilter.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/ImText.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tmv::ui {
namespace {

double luminance(QRgb rgb) {
    auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The share of the places along the edge of `area` (both pictures the same
// size) where one of the four pixels going inwards changed by at least 3:1.
double edgeChanged(const QImage& before, const QImage& after, const QRect& area) {
    int places = 0, changed = 0;
    auto look = [&](int x, int y, int dx, int dy) {
        ++places;
        for (int i = 0; i < 4; ++i) {
            const QPoint p(x + i * dx, y + i * dy);
            if (contrast(before.pixel(p), after.pixel(p)) >= 3.0) {
                ++changed;
                return;
            }
        }
    };
    for (int x = area.left() + 4; x <= area.right() - 4; ++x) {
        look(x, area.top(), 0, 1);
        look(x, area.bottom(), 0, -1);
    }
    for (int y = area.top() + 4; y <= area.bottom() - 4; ++y) {
        look(area.left(), y, 1, 0);
        look(area.right(), y, -1, 0);
    }
    return places ? double(changed) / places : 0.0;
}

struct Case {
    const char* name;
    QColor back; // the form's and the control's back colour; invalid: the default
    std::function<QWidget*(QWidget*)> make;
    std::function<QRect(QWidget*)> area; // where the frame is looked for
};

QRect whole(QWidget* w) {
    return w->rect();
}

TEST(FocusFrame, TheFocusedControlsWholeEdgeStandsOut) {
    setUpProgramApplication(test::app(), "TMVTEST");
    const QColor pale = vbColor(0x00FFFFC0), grey = vbColor(0x00C0C0C0);
    const Case cases[] = {
        {"button", QColor(), [](QWidget* f) { return placeButton(f, "cmdOk", QStringLiteral("実行"), 600, 600, 1800, 500); }, whole},
        {"button on a pale panel", pale,
         [](QWidget* f) { return placeButton(f, "cmdOk", QStringLiteral("実行"), 600, 600, 1800, 500); }, whole},
        {"entry", QColor(),
         [](QWidget* f) { return placeField(f, "txtName", 20, CharType::Any, 600, 600, 3000, 360); }, whole},
        {"entry on a grey panel", grey,
         [](QWidget* f) { return placeField(f, "txtName", 20, CharType::Any, 600, 600, 3000, 360); }, whole},
        {"combo box", QColor(),
         [](QWidget* f) {
             auto* combo = new QComboBox(f);
             combo->addItems({QStringLiteral("全店"), QStringLiteral("本店")});
             combo->setGeometry(40, 40, 200, 26);
             return combo;
         },
         whole},
    };
    for (const Case& c : cases) {
        QWidget form;
        form.resize(400, 200);
        if (c.back.isValid())
            fillBackColor(&form, c.back);
        auto* other = placeButton(&form, "cmdOther", QStringLiteral("他"), 600, 2000, 1200, 400);
        QWidget* control = c.make(&form);
        if (c.back.isValid() && !qobject_cast<QLineEdit*>(control))
            setBackColor(control, c.back);
        ASSERT_TRUE(test::showActive(form)) << c.name;
        other->setFocus();
        QApplication::processEvents();
        const QImage before = control->grab().toImage();
        control->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(control->hasFocus()) << c.name;
        const QImage after = control->grab().toImage();
        ASSERT_EQ(before.size(), after.size());
        const double scale = control->devicePixelRatioF();
        const QRect area = c.area(control);
        const QRect pixels(QPoint(int(area.left() * scale), int(area.top() * scale)),
                           QPoint(int((area.right() + 1) * scale) - 1, int((area.bottom() + 1) * scale) - 1));
        EXPECT_GE(edgeChanged(before, after, pixels), 0.9) << c.name;
    }
}

} // namespace
} // namespace tmv::ui
