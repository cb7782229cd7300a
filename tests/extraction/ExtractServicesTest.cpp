/*
 * Runs the argument-light extraction services against real database files, with the paths and open
 * databases shared through foundation::Sys() and foundation::WorkDb(). The fixture must set the
 * paths, create the files and link the tables before a service is called. One test follows a
 * mailing from number allocation through the key file and two work tables to the addresses; the
 * other reads class groups from a data file.
 */
#include "extraction/ExtractServices.h"

#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "platform/codec/Cp932.h"
#include "tests/extraction/ExtractFixture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::extraction {
namespace {

using namespace tmv::extraction::test;

// A program's own databases, opened the way every program opens them.
class ExtractServicesTest : public ::testing::Test {
protected:
    // Order matters: the folders come from the paths, the database files need the folders, and
    // linking needs both databases open.
    void SetUp() override {
        const std::string local = (home_ / "TMV/LOCAL").string() + "/";
        const std::string system = (home_ / "TMV_SVR/TMV_SYS").string() + "/";
        foundation::Sys().paths = foundation::buildDataPaths(local, system);
        const auto& paths = foundation::Sys().paths;
        for (const auto& folder : {paths.LocalDir, paths.DataDir, paths.EldtDir})
            std::filesystem::create_directories(folder);
        {
            // The inner scope ends the setup's own handles before openDataBases opens the same
            // files.
            auto master = db::Database::open(paths.MasterDbPath, db::Database::Mode::ReadWriteCreate);
            createMasterSchema(master);
            insertSampleCustomers(master);
            db::Database::open(paths.WorkDbPath, db::Database::Mode::ReadWriteCreate); // made at login
        }
        const auto opened = foundation::openDataBases(paths.MasterDbPath, paths.WorkDbPath);
        ASSERT_TRUE(opened.ok) << opened.message();
        for (auto table : {kCustomerMasterTable, kNumberAllocTable, kDmMasterTable})
            foundation::linkMasterTable(foundation::WorkDb(), table);
    }
    // Runs before home_ is destroyed, so the databases are closed while their folder still exists.
    void TearDown() override { foundation::SP_CloseDataBases(); }

    tmv::test::TempHome home_;
};

TEST_F(ExtractServicesTest, MailRecipientsFromConditionsToTheSendersTables) {
    const std::int32_t mailNo = SP_AllocHatBan(kSeriesMail);
    EXPECT_EQ(mailNo, 1);
    ExtractCondRec cond;
    clearExtractCond(cond, Purpose::EL);
    cond[slot::kAddressMode] = kModeAndAlso;
    cond[slot::kAddress] = "東京都";
    ExtractRequest request;
    request.mode = RunMode::Create;
    request.purpose = Purpose::EL;
    // The literal is mail number 1 from above, padded to five digits.
    request.keyPath = foundation::SP_EldtEmDatPath("00001");
    const auto result = SP_RunExtract(cond, request);
    // Tokyo, consenting to mail, with an address: 1, 2, 3, 7, 9 and 10.
    EXPECT_EQ(result.count, 6);
    // Takes the number instead of the path, so both must lead to the same key file.
    EXPECT_EQ(SP_CountMailExtractKeys("00001"), 6);

    // The join reads the key table _1 filled here, so this call comes first.
    EXPECT_EQ(SP_ExtractKeyToTable(request.keyPath, "WorkML送信_1"), 6);
    SP_JoinExtractKeyM1("WorkML送信_1", "WorkML送信_2");
    // Descending order puts customer 10 first, hence a10 down to a1 below.
    auto rows = foundation::WorkDb().prepare("SELECT * FROM \"WorkML送信_2\" ORDER BY M1KaiBan DESC");
    CustMstLoader loader(rows);
    std::vector<std::string> addresses;
    CustMstRec rec;
    while (rows.step()) {
        loader.load(rows, rec);
        addresses.push_back(rec.M1EmaAdr);
    }
    EXPECT_EQ(addresses, (std::vector<std::string>{"a10@example.jp", "a9@example.jp", "a7@example.jp",
                                                   "a3@example.jp", "a2@example.jp", "a1@example.jp"}));
    ASSERT_TRUE(SP_FindCustMstRec("0000010", rec));
    EXPECT_EQ(rec.M1KhADD1, "東京都港区A_B棟");
}

TEST_F(ExtractServicesTest, ClassGroupsComeFromTheDataFolder) {
    // The text is converted to CP932 before it is written, and the file must exist before
    // SP_ReadClassGroups runs.
    tmv::test::writeFile(std::filesystem::path(foundation::Sys().paths.DataDir) / "S3BUNRU.DAT",
                         codec::toCp932("\"01\",\"職業\",\"01\",\"会社員\",\r\n"));
    std::array<ClassGroupRec, 8> groups;
    ASSERT_TRUE(SP_ReadClassGroups(groups));
    EXPECT_EQ(groups[0].name, "職業");
    // The single line gives group 01 one item, 会社員.
    EXPECT_EQ(groups[0].itemCount, 1);
    EXPECT_EQ(SP_GetNewestDmNo().memo, "未登録");
}

} // namespace
} // namespace tmv::extraction
