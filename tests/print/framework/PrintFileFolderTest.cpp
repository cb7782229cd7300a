// The folder of the print-to-file setting is walked once and held: a link in
// its place is refused, and a folder swapped for a link while a document is
// written never leads the finished file elsewhere.
#include "print/framework/PdfFile.h"
#include "tests/support/TempHome.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tmv::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesUnder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PrintFileFolder, ALinkInTheFoldersPlaceIsNeverWrittenThrough) {
    TempHome home;
    const fs::path victim = home / "private";
    writeFile(victim / "kept.txt", "kept");
    ASSERT_EQ(::chmod(victim.c_str(), 0700), 0);
    const fs::path out = home / "Documents" / "print";

    // A link where the folder should be: refused, naming the file.
    fs::create_directories(out.parent_path());
    fs::create_directory_symlink(victim, out);
    {
        print::PdfFileDocument refused((out / "job.pdf").string());
        EXPECT_FALSE(refused.ok());
        EXPECT_NE(refused.problem().find((out / "job-001.pdf").string()), std::string::npos) << refused.problem();
    }
    EXPECT_EQ(namesUnder(victim), std::vector<std::string>{"kept.txt"});
    fs::remove(out);

    // The folder swapped for a link while the document is written: the file
    // is put in place in the folder it was written in.
    fs::create_directories(out);
    print::PdfFileDocument doc((out / "job.pdf").string());
    ASSERT_TRUE(doc.ok()) << doc.problem();
    {
        QPainter painter(&doc.writer());
        painter.drawText(100, 100, QStringLiteral("swap"));
    }
    const fs::path moved = home / "Documents" / "moved";
    fs::rename(out, moved);
    fs::create_directory_symlink(victim, out);
    ASSERT_TRUE(doc.finish()) << doc.problem();
    EXPECT_TRUE(doc.publish()) << doc.problem();
    EXPECT_EQ(namesUnder(victim), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(readFile(victim / "kept.txt"), "kept");
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(namesUnder(moved), std::vector<std::string>{"job-001.pdf"});
}

} // namespace
} // namespace tmv::test
