#include "customers/FormPieces.h"

#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "platform/ui/ImText.h"

namespace tmv::customers {

QWidget* placeBlueBand(QWidget* parent, const char* name, int top, int height, int width) {
    auto* band = new QWidget(parent);
    band->setObjectName(name);
    band->setGeometry(0, tw(top), tw(width), tw(height));
    setBackColor(band, kTitleBlue);
    return band;
}

QLabel* placeTitleBand(QWidget* form, const char* labelName, const QString& title, int labelWidth, int width) {
    QWidget* band = placeBlueBand(form, "Picture4", 0, 560, width);
    QLabel* text = ui::placeLabel(band, labelName, title, 900, 80, labelWidth, 400);
    text->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14, true));
    setForeColor(text, Qt::white);
    QWidget* hardCopy = foundation::makeHardCopyPicture(form);
    hardCopy->setParent(band);
    hardCopy->move(tw(90), tw(90));
    hardCopy->setFocusPolicy(Qt::NoFocus);
    return text;
}

void showAsLink(QLabel* label) {
    setForeColor(label, QColor(0, 0, 255));
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
}

QWidget* placeClickHint(QWidget* form, int left, int top) {
    auto* hint = new QWidget(form);
    hint->setObjectName("picHELP1");
    setBackColor(hint, kPaleYellow);
    hint->setGeometry(tw(left), tw(top), tw(5600), tw(330));
    auto* box = new QFrame(hint);
    box->setFrameShape(QFrame::Box);
    box->setGeometry(tw(90), tw(75), tw(180), tw(180));
    QLabel* text =
        ui::placeLabel(hint, "Label10", QStringLiteral("内の言葉をｸﾘｯｸするとその値を入力できます"), 330, 0, 5200, 330);
    text->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    hint->hide();
    return hint;
}

QWidget* placeChoicePanel(QWidget* frame, int top, int width) {
    auto* panel = new QWidget(frame);
    panel->setObjectName("Picture5");
    panel->setGeometry(tw(1000), tw(top), tw(width), tw(520));
    return panel;
}

ClickLabel* placeChoiceLabel(QWidget* panel, const char* name, const QString& text, int left, int width) {
    auto* label = new ClickLabel(name, text, panel);
    label->setGeometry(tw(left), tw(60), tw(width), tw(400));
    return label;
}

void connectIndexChoice(ui::ImText* field, QWidget* hint,
                        std::initializer_list<std::pair<ClickLabel*, const char*>> choices) {
    QObject::connect(field, &ui::ImText::keyStroke, field,
                     [field](int key) { foundation::SP_AutoTabWhenFull(field, key); });
    for (const auto& [label, value] : choices) {
        const QString text = QString::fromLatin1(value);
        QObject::connect(label, &ClickLabel::clicked, field, [field, text] {
            if (!field->isEnabled())
                return;
            field->SetText(text);
            foundation::SP_SafeSetFocus(field);
        });
    }
    ui::showWhileFocused(field, hint);
}

void setBoxEditable(QWidget* box, bool editable) {
    box->setEnabled(editable);
    setBackColor(box, editable ? QColor(Qt::white) : disabledBoxColor());
}

void reformatKeepingMemo(ui::ImText* field, QLabel* memo, const QString& formatted) {
    if (formatted == field->Text())
        return;
    const QString kept = memo->text();
    field->SetText(formatted);
    memo->setText(kept);
}

} // namespace tmv::customers
