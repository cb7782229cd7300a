/*
 * Connects the input helps to the events of a condition form. installCondHelps runs once for a
 * form and looks the controls up by name from the tables; afterwards everything happens in the
 * handlers it leaves behind. Clicks and slider moves write into the boxes, and a changed box moves
 * its slider and may refresh the conditions. Focus changes go through an event filter, which pads
 * numbers and shows the calendar hint.
 */
#include "extraction/CondHelpsForm.h"

#include "extraction/CondForm.h"
#include "extraction/CondFormControl.h"
#include "extraction/CondHelps.h"
#include "foundation/DatesControls.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QSlider>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace tmv::extraction {
namespace {

// Focus changes of the boxes: the leading zeros when a number box is left,
// the calendar hint while a date box has the focus. A focus that leaves only
// because another window (a message, the calendar) came up does not count.
class FocusHelps : public QObject {
public:
    explicit FocusHelps(FRM_DMSentk1& form) : QObject(&form), form_(form) {}

    void watchNumber(ui::ImText* box, std::function<std::string(std::string_view)> pad) {
        if (!box)
            return;
        // The box is the key under which eventFilter finds its padding, so a second call for the
        // same box replaces the first function.
        pads_[box] = std::move(pad);
        box->installEventFilter(this);
    }
    void watchDate(QWidget* box) {
        if (!box)
            return;
        dates_.insert(box);
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        // The cast is valid only because the test above has let nothing but focus events through.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false;
        const bool leaving = event->type() == QEvent::FocusOut;
        if (dates_.count(watched)) {
            form_.picHelp2()->setVisible(!leaving);
        } else if (leaving) {
            auto it = pads_.find(watched);
            if (it != pads_.end()) {
                auto* box = static_cast<ui::ImText*>(watched);
                const QString padded = QString::fromStdString(it->second(box->text().toStdString()));
                // A box whose text is already padded is not written again, which spares the
                // handlers of its text change a needless run.
                if (padded != box->text())
                    box->SetText(padded);
            }
        }
        // Returning false passes the event on, so the box still does its own focus handling.
        return false;
    }

private:
    FRM_DMSentk1& form_;
    std::map<QObject*, std::function<std::string(std::string_view)>> pads_;
    std::set<QObject*> dates_;
};

// The form is the context of the connection, which therefore ends with the form. A name without a
// button is passed over.
void onClick(FRM_DMSentk1& form, std::string_view name, std::function<void()> action) {
    if (auto* button = form.get<QAbstractButton>(name))
        QObject::connect(button, &QAbstractButton::clicked, &form,
                         [action = std::move(action)] { action(); });
}

void bindSliders(FRM_DMSentk1& form) {
    for (const CondSlider& s : kCondSliders) {
        auto* slider = form.get<QSlider>(s.slider);
        auto* box = form.get<ui::ImText>(s.box);
        if (!slider || !box)
            continue;
        // Set while the box moves the slider, so that the slider does not write back.
        auto following = std::make_shared<bool>(false);
        // Both handlers share the flag through the pointer, because they outlive this function.
        // Each takes its own copy of what it needs.
        QObject::connect(box, &QLineEdit::textChanged, slider, [s, slider, box, following] {
            const std::string text = box->text().toStdString();
            *following = true;
            slider->setValue(s.monthsBox ? sliderValueOfMonths(text) : sliderValueOfText(text));
            *following = false;
            // The refresh comes after the flag is cleared, so a slider moved in the course of it
            // would write to its box as usual.
            if (s.refreshes)
                SP_ExtractCondChanged();
        });
        // Without the flag, clearing a box whose slider stands at 5 would move the slider to 0 and
        // put "0" into the box being typed in. The other way round ends by itself: the box sets
        // the slider to the value it already has, and no further signal follows.
        QObject::connect(slider, &QSlider::valueChanged, box, [box, following](int value) {
            if (!*following)
                box->SetText(QString::number(value));
        });
    }
}

} // namespace

// A second call for the same form would add every connection again, and each click would then act
// twice.
void installCondHelps(FRM_DMSentk1& form) {
    bindSliders(form);

    for (const CondFixedValueButton& b : kCondMinMaxButtons) {
        auto* box = form.get<ui::ImText>(b.box);
        const QString value = QString::fromUtf8(b.value.data(), static_cast<qsizetype>(b.value.size()));
        onClick(form, b.button, [box, value] {
            if (box)
                box->SetText(value);
        });
    }

    auto* from = form.get<ui::ImDate>("imdSeiFR");
    auto* to = form.get<ui::ImDate>("imdSeiTO");
    for (const CondPeriodButton& p : kCondPeriodButtons) {
        onClick(form, p.button, [from, to, offset = p.offsetMonths] {
            // The day is read at the click and not at installation, so a form left open past
            // midnight still gives the right period.
            const CondPeriod period = firstVisitPeriod(offset, condFormToday());
            foundation::SP_SetDateCtlNumber(*from, period.from);
            foundation::SP_SetDateCtlNumber(*to, period.to);
        });
    }
    auto* months = form.get<ui::ImText>("txtKihHjm_X");
    onClick(form, "cmdKihHjm_X",
            [from, to, months] { foundation::SP_DateCtlAddMonths(*to, *from, *months); });

    auto* birthday = form.get<ui::ImDate>("imdTosBar_A");
    onClick(form, "cmdNow", [birthday] {
        foundation::SP_SetDateCtlNumber(*birthday, birthdayButtonDate(false, condFormToday()));
    });
    onClick(form, "cmdNow2", [birthday] {
        foundation::SP_SetDateCtlNumber(*birthday, birthdayButtonDate(true, condFormToday()));
    });
    onClick(form, "cmdCLR", [&form] {
        for (int m = 1; m <= 12; ++m)
            form.controls().setChecked("chkTosTuk", m, false);
    });

    // The form is the parent of this object and deletes it, so no pointer has to be kept.
    auto* focus = new FocusHelps(form);
    focus->watchNumber(form.get<ui::ImText>("txtKihKai_F"), padMemberNumber);
    focus->watchNumber(form.get<ui::ImText>("txtKihKai_T"), padMemberNumber);
    focus->watchNumber(form.get<ui::ImText>("txtMisBan_A"), padShopNumber);
    for (std::string_view name : kCondDateBoxes)
        focus->watchDate(form.control(name));

    for (std::string_view name : kCondAutoTabBoxes)
        if (auto* box = form.get<ui::ImText>(name))
            QObject::connect(box, &ui::ImText::keyStroke, box,
                             [box](int key) { foundation::SP_AutoTabWhenFull(box, key); });

    form.onBackgroundDoubleClick = [&form] {
        foundation::SP_HardCopyForm(&form);
        form.show();
    };
}

} // namespace tmv::extraction
