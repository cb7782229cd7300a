// Renders the condition form FRM_DMSentk1, one PNG per tab, and its help
// window, on Qt's offscreen platform:
//     shot_condform <folder>
// writes condform-tab0.png ... condform-tab6.png and condform-help.png.
#include "extraction/CondForm.h"
#include "extraction/CondFormControl.h"
#include "extraction/CondHelps.h"
#include "platform/ui/Application.h"

#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace tmv::extraction;

// Fills the condition form with fixed sample data and saves a picture of each tab and of the help
// window. The samples reach the form by two routes: the class groups go into the shared
// extractModule() state, while the conditions are passed in a record. main therefore sets the
// platform, creates the application, fixes the clock and stores the groups before it first opens
// the form. After that it steps through the tabs of the one form object and grabs each in turn.
void sampleGroups() {
    auto& groups = extractModule().classGroups;
    const char* names[4] = {"地域", "来店動機", "趣味", "会員種別"};
    const char* items[4][5] = {{"市内", "県内", "県外", "海外", ""},
                               {"チラシ", "紹介", "通りがかり", "ホームページ", "雑誌"},
                               {"ゴルフ", "釣り", "旅行", "", ""},
                               {"一般", "ゴールド", "", "", ""}};
    for (int g = 0; g < 4; ++g) {
        ClassGroupRec& rec = groups[g];
        rec.number = "0" + std::to_string(g + 1);
        rec.name = names[g];
        rec.itemCount = 0;
        for (int i = 0; i < kClassItemCount; ++i) {
            // Codes are two digits wide: index 8 gives "09" and index 9 gives "10". Every slot
            // gets a code, even one without a name.
            rec.codes[i] = (i < 9 ? "0" : "") + std::to_string(i + 1);
            rec.names[i] = i < 5 ? items[g][i] : "";
            // The count ends up as the position of the last named item, 4 for the first group. A
            // gap between names would be counted too.
            if (!rec.names[i].empty())
                rec.itemCount = i + 1;
        }
    }
}

ExtractCondRec sampleConditions() {
    ExtractCondRec c;
    // Clearing comes first, so slots not set below keep their cleared values.
    clearExtractCond(c, Purpose::DM);
    c[slot::kMemberMode] = kModeAndAlso;
    c[slot::kMemberFrom] = "0000100";
    c[slot::kMemberTo] = "0000999";
    c[slot::kSexMode] = kModeAndAlso;
    c[slot::kSex] = "2";
    c[slot::kFirstVisitMode] = kModeInclude;
    c[slot::kFirstVisitFrom] = "20240401";
    c[slot::kFirstVisitTo] = "20240517";
    c[slot::kBirthDateMode] = kModeAndAlso;
    c[slot::kBirthDateFrom] = "19700101";
    c[slot::kBirthDateTo] = "19991231";
    c[slot::kBirthMonthMode] = kModeInclude;
    // The offset counts from zero, so this marks the fifth month slot.
    c[slot::kBirthMonthFirst + 4] = kFlagOn;
    c[slot::kAgeMode] = kModeAndAlso;
    c[slot::kAgeFrom] = "20";
    c[slot::kAgeTo] = "49";
    c[slot::kDmCountMode] = kModeExclude;
    c[slot::kDmCountFrom] = "10";
    c[slot::kDmCountTo] = "999";
    c[slot::kMemoMode] = kModeExclude;
    c[slot::kMemo] = "退会";
    c[slot::kClassMode[0]] = kModeAndAlso;
    // The flags of a class group lie directly after its mode slot; here the first two are switched
    // on.
    c[slot::kClassMode[0] + 1] = kFlagOn;
    c[slot::kClassMode[0] + 2] = kFlagOn;
    return c;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: shot_condform <folder for the PNG files>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // A platform chosen by the caller is kept. The variable has to be set before the application
    // object is made, because Qt reads it then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tmv::ui::Application app(argc, argv, "shot_condform");

    // With a fixed time the pictures do not change with the day they are made.
    setCondFormClock([] { return std::string("20240517101500"); });
    sampleGroups();
    ExtractCondRec cond;
    SP_ExtractCondForm("JB", "", cond);
    // The record from the first call is replaced as a whole, and the pictures show the form after
    // the second call.
    cond = sampleConditions();
    SP_ExtractCondForm("YS", "DM", cond);
    FRM_DMSentk1& form = condForm();
    // The number is sample text written straight into the label, not the result of a count.
    form.lblKen()->setText(QStringLiteral("該当 １，２３４ 人"));

    bool ok = true;
    for (int tab = 0; tab < form.SSTab1()->count(); ++tab) {
        form.SSTab1()->setCurrentIndex(tab);
        // Lets Qt handle pending events, such as layout after the tab change, before the form is
        // grabbed.
        QApplication::processEvents();
        const std::filesystem::path file = folder / ("condform-tab" + std::to_string(tab) + ".png");
        // save stands before ok in the condition, so it runs for every tab even after an earlier
        // one has failed, and one failure is enough to make the exit code 1.
        ok = form.grab().save(QString::fromStdString(file.string())) && ok;
    }
    showCondHelp();
    QApplication::processEvents();
    const std::filesystem::path help = folder / "condform-help.png";
    ok = form.helpWindow().grab().save(QString::fromStdString(help.string())) && ok;
    if (!ok)
        std::fprintf(stderr, "could not write the pictures to %s\n", folder.c_str());
    return ok ? 0 : 1;
}
