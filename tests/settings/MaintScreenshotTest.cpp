// Pictures of the classification, label-sheet and bulk-deletion windows for
// review.
// The condition record before any Qt header.
#include "extraction/ExtractCondRec.h"
#include "settings/BulkDelete.h"
#include "settings/ClassMaint.h"
#include "settings/TackMaint.h"

#include "extraction/CondFormControl.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/ImText.h"
#include "tests/customers/LookupSupport.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/settings/Screenshots.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace tmv::settings {
namespace {

namespace fs = std::filesystem;
using shots::shoot;

// Each program runs in a block of its own, so its windows are destroyed before the next one
// starts. The data files are written before the program that reads them.
TEST(MaintScreenshots, ClassificationsLabelSheetsAndBulkDeletion) {
    test::Installation site(1, "SCR");
    test::Messages messages;
    test::writeFile(
        fs::path(site.paths.DataDir) / "S3BUNRU.DAT",
        codec::toCp932("\"01\",\"職業\",\"01\",\"会社員\",\r\n\"02\",\"興味\",\"01\",\"釣り\",\r\n"));
    // The name of the second sheet contains a comma and is therefore quoted, or it would be read
    // as two fields.
    test::writeFile(
        tackFile(site.paths.DataDir),
        codec::toCp932(
            "1,エーワン 12面,20.3,83.8,42.3,3.8,20.3,2,6\r\n2,\"宛名,24面\",10,60,30,5,10,2,6\r\n"));
    {
        ClassMaintenance classes(site.paths.DataDir);
        classes.start();
        // The edit screen opens the group selected in the list, so the row is set first.
        classes.listForm().List1->setCurrentRow(0);
        shoot(classes.listForm(), "FRM_TMVS2001");
        classes.SP_ClassEditOpen();
        // The sample asks before it replaces the input, so the answer has to be waiting.
        messages.answers = {ui::Answer::Ok};
        classes.SP_ClassSample(kSampleJob, kMsgSampleJob);
        shoot(classes.editForm(), "FRM_TMVS2002");
    }
    {
        TackMaintenance sheets(site.paths.DataDir);
        sheets.start();
        sheets.listForm().List1->setCurrentRow(1);
        shoot(sheets.listForm(), "FRM_TMVS9001");
        sheets.SP_TackEditOpen();
        shoot(sheets.editForm(), "FRM_TMVS9002");
    }
    {
        // The conditions are saved before the program starts, so that the picture shows them in
        // the list of the main screen.
        extraction::ExtractCondRec cond;
        extraction::clearExtractCond(cond, extraction::Purpose::None);
        cond[extraction::slot::kFirstVisitMode] = std::string(extraction::kModeInclude);
        cond[extraction::slot::kFirstVisitFrom] = "20200101";
        cond[extraction::slot::kFirstVisitTo] = "20201231";
        cond[extraction::slot::kSexMode] = std::string(extraction::kModeAndAlso);
        extraction::writeExtractCond(fs::path(site.paths.LocalDir) / "TMVS700.KQX", cond);
        BulkDelete bulk;
        bulk.start();
        shoot(bulk.mainForm(), "FRM_TMVS7001");
        // No deletion is run for this picture. The lines are put straight into the list, which
        // also keeps the date in the heading fixed; the second one shows a customer without first
        // visit and mail address.
        for (const char* line :
             {"一括削除ログ 2025/01/10 14:05", "会員番号,初回来店日,お名前,住所,メールアドレス",
              "1:,0000002,2020/04/02,山田　花子,東京都中央区銀座１－２－３,hanako@example.jp",
              "2:,0000003,          ,鈴木　一郎,大阪府大阪市北区梅田１－１,"})
            bulk.resultForm().List1->addItem(QString::fromUtf8(line));
        shoot(bulk.resultForm(), "FRM_TMVS7002");
    }
    // The condition form is not owned by the program above and has to be unloaded separately.
    extraction::unloadCondForm();
}

} // namespace
} // namespace tmv::settings
