/*
 * Builds the parts that the settings screens share by passing fixed names and sizes to the
 * customers and ui placement helpers. TitledForm combines them in its constructor: window set-up
 * first, then the title band, then the notices. prepareMainForms works on windows already built
 * and takes the output device and debug flag from foundation::Sys(), so those settings must be
 * loaded before it runs.
 */
#include "settings/MaintWidgets.h"

#include "customers/FormPieces.h"
#include "foundation/Chaining.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/ImText.h"

#include <QLabel>

namespace tmv::settings::maint {

using customers::screenFont;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                  int height) {
    return ui::placeLabel(parent, name, text, left, top, width, height);
}

QLabel* titleBand(QWidget* form, int width, const QString& text, int titleWidth) {
    // A titleWidth of 0 or less selects the default: a form 11880 wide gets a title of 11880 -
    // 1200 = 10680.
    QLabel* title =
        customers::placeTitleBand(form, "lblTitle", text, titleWidth > 0 ? titleWidth : width - 1200, width);
    // The title label is a child of the band, so the band is reached through the label's parent.
    title->parentWidget()->setObjectName("picTitle");
    return title;
}

ui::ImText* makeField(QWidget* parent, const char* name, int maxBytes, ui::CharType type, int left, int top,
                      int width) {
    return ui::placeField(parent, name, maxBytes, type, left, top, width, 420);
}

QWidget* runStrip(QWidget* form, int top, int width) {
    return customers::placeBlueBand(form, "picRUN", top, 800, width);
}

TitledForm::TitledForm(const char* name, int width, int height, const QString& title, QWidget* parent,
                       int titleWidth)
    : customers::MainForm(parent), widthTwips_(width) {
    // mid(4) drops four characters without checking them, so the name must begin with "FRM_".
    const QString caption = QStringLiteral("(%1) ").arg(QString::fromLatin1(name).mid(4));
    customers::setUpFixedForm(*this, name, caption, width, height, screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    lblTitle = titleBand(this, width, title, titleWidth);
    makeNotices(width - 3000, 20, width - 1500, 140);
}

void prepareMainForms(std::initializer_list<customers::MainForm*> forms) {
    const auto& settings = foundation::Sys().settings;
    for (customers::MainForm* form : forms) {
        customers::placeOnLoad(*form);
        foundation::SP_SetWindowCaption(*form);
        form->applyNotices(settings.outputDevice, settings.debugFlag);
    }
}

} // namespace tmv::settings::maint
