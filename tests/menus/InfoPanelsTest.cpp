// The information panels of the export and spreadsheet screens: what the
// settings show, and how a click on the form hides and brings them back.
#include "foundation/SysStartUp.h"
#include "menus/MenuWidgets.h"
#include "platform/codec/Cp932.h"
#include "tests/support/TextFits.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

namespace tmv::menus {
namespace {

struct PanelCase {
    std::string device;
    int debugFlag;
    bool out, debug; // shown at load
};

TEST(InfoPanels, TheSettingsChooseThePanelsAndAClickTogglesThem) {
    const PanelCase cases[] = {
        {"LPT", 0, false, false},
        {"SCR", 0, true, false},
        {"LPT", 1, false, true},
        {"FIL", 1, true, true},
    };
    auto& settings = foundation::Sys().settings;
    const auto saved = settings;
    for (const PanelCase& c : cases) {
        settings.outputDevice = c.device;
        settings.debugFlag = c.debugFlag;
        QWidget form;
        InfoPanels panels(form, 6600, 9000, 120, 1800);
        form.show();
        panels.show();
        auto* out = form.findChild<QWidget*>("pnlOUT");
        auto* debug = form.findChild<QWidget*>("pnlDEBUG");
        ASSERT_TRUE(out && debug);
        EXPECT_EQ(out->isVisible(), c.out) << c.device;
        EXPECT_EQ(debug->isVisible(), c.debug) << c.device;
        EXPECT_EQ(form.findChild<QLabel*>("lblOUT")->text().toStdString(), codec::toWide(c.device));
        const QStringList problems = test::textFitProblems(&form); // the device name reads whole
        EXPECT_TRUE(problems.isEmpty()) << c.device << ": " << problems.join("\n").toStdString();
        test::saveShot(form, ("InfoPanels_" + c.device + std::to_string(c.debugFlag)).c_str());
        panels.toggle(); // a shown panel hides both
        EXPECT_FALSE(out->isVisible());
        EXPECT_FALSE(debug->isVisible());
        panels.toggle(); // and the next click shows what the settings ask
        EXPECT_EQ(out->isVisible(), c.out) << c.device;
        EXPECT_EQ(debug->isVisible(), c.debug) << c.device;
    }
    settings = saved;
}

} // namespace
} // namespace tmv::menus
