#include "launcher/Installer.h"

#include "extraction/MasterSchema.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "launcher/DesktopShortcut.h"
#include "launcher/SetupFiles.h"
#include "platform/codec/Cp932.h"
#include "platform/db/Database.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <stdexcept>
#include <system_error>
#include <variant>

namespace tmv::launcher {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kRequiredBytes = 300'000'000;

// One folder level with the mode of its parent's kind (shared below the
// system folder, private elsewhere); an existing folder is fine, anything
// else throws filesystem_error with the reason.
void ensureFolder(const fs::path& folder) {
    records::makeFolder(folder);
}

// A set-up file that is not there yet; one already present is kept.
void ensureFile(const fs::path& file, const std::string& content) {
    std::error_code ec;
    if (fs::exists(file, ec))
        return;
    records::replaceFileAtomically(file, content);
}

// "/…/TMV/LOCAL/" of some user becomes "~/TMV/LOCAL/" (under the settings
// file's lock); any other value, and a file we may not write, stay as they are.
void adoptHomeRelativeLocalDir(const fs::path& settingsFile) {
    const auto record = foundation::readSettingsRecord(settingsFile);
    if (!record)
        return;
    const std::string stored = record->localDir();
    const std::string tail = "/TMV/LOCAL/";
    if (stored.empty() || stored.front() != '/' || stored.size() < tail.size() ||
        stored.compare(stored.size() - tail.size(), tail.size(), tail) != 0)
        return;
    foundation::updateSettingsRecord(settingsFile, [](foundation::SysSettingsRec& r) {
        if (r.localDir().rfind("/", 0) == 0)
            r.setLocalDir(foundation::defaultLocalDir());
    });
}

std::string reason(const std::exception& e) {
    if (const auto* fe = dynamic_cast<const fs::filesystem_error*>(&e))
        return records::fileErrorText(fe->path1(), fe->code().value());
    return e.what();
}

} // namespace

SpaceCheck checkFreeSpace(std::uintmax_t freeBytes) {
    SpaceCheck check;
    check.freeBytes = freeBytes;
    check.ok = freeBytes > kRequiredBytes;
    if (!check.ok)
        check.message = "そのドライブの空き要領は\n" +
                        foundation::plainTrim(foundation::SP_FormatRight(
                            static_cast<std::int64_t>((freeBytes + 500'000) / 1'000'000), "###,##0")) +
                        " MB　です\n少なくとも３００ＭＢ以上の空きがあるドライブを指定してください\n";
    return check;
}

Installer::Installer(fs::path programFolder, fs::path home)
    : programFolder_(std::move(programFolder)), home_(std::move(home)) {}

fs::path Installer::systemFolder(const fs::path& base) {
    return base / "TMV_SVR" / "TMV_SYS";
}

fs::path Installer::locationFileTarget() const {
    return foundation::fallbackLocationFile(home_);
}

bool Installer::isFirstRun() const {
    std::error_code ec;
    if (!fs::is_directory(localFolder(), ec))
        return true;
    const foundation::LocateOutcome found = foundation::locateSettingsDir(programFolder_, home_);
    if (found.folder.empty())
        return true;
    return !foundation::readSettingsRecord(fs::path(found.folder) / foundation::kSettingsFileName)
                .has_value();
}

bool Installer::prepareLauncherFolders() const {
    try {
        records::makePrivateFolder(tmvFolder());
        records::makePrivateFolder(localFolder());
        return true;
    } catch (const std::exception&) {
        removeEmptyLauncherFolders();
        return false;
    }
}

void Installer::removeEmptyLauncherFolders() const {
    for (const fs::path& folder : {localFolder(), tmvFolder()})
        records::removeEmptyFolder(folder);
}

void Installer::prepareLocal() const {
    records::makePrivateFolder(tmvFolder());
    records::makePrivateFolder(localFolder());
    ensureFolder(localFolder() / "ZIP");
    // The postal-code dictionary is made by the set-up into the program
    // folder; without it the suite still runs and the address look-up says
    // that the dictionary is missing.
    for (const char* name : {"クス郵便番号DAT.QXS", "クス郵便番号KEY.QXS"}) {
        const fs::path source = programFolder_ / fs::path(name);
        // Copied through the replacement of the permission layer: never
        // through a link in the copy's place, and private like the folder.
        if (auto content = records::readWholeFile(source))
            records::replaceFileAtomically(localFolder() / "ZIP" / fs::path(name), *content,
                                           records::Durability::Derived);
    }
}

void Installer::prepareSystem(const fs::path& base) const {
    const fs::path sys = systemFolder(base);
    // The shared tree: every folder below carries the set-group-ID bit, so
    // that what any user of the shop makes there belongs to the folder's group.
    records::makeSharedFolder(base / "TMV_SVR");
    records::makeSharedFolder(sys);
    for (const char* sub : {"DATA", "DMDT", "DMFR", "ELDT", "ELFR", "ELHB", "INI"})
        records::makeSharedFolder(sys / sub); // also mends a folder of ours made before

    const fs::path data = sys / "DATA";
    const foundation::SysDataPaths paths =
        foundation::buildDataPaths(localFolder().string() + "/", sys.string() + "/");
    ensureFile(paths.PostcardImagePath, postcardGif());
    {
        db::Database master = db::Database::open(paths.MasterDbPath, db::Database::Mode::ReadWriteCreate);
        // An existing file is given the schema only when it is the suite's
        // own master (or still empty): someone else's database that stands
        // under the master's name is never written into.
        const auto tables = master.scalar("SELECT count(*) FROM main.sqlite_master");
        const bool empty = tables && std::holds_alternative<std::int64_t>(*tables) && std::get<std::int64_t>(*tables) == 0;
        bool ours = empty;
        for (const auto& table : extraction::masterTables())
            ours = ours || master.tableExists(table.name, "main");
        if (!ours)
            throw std::runtime_error(paths.MasterDbPath +
                                     " はこのシステムのデータベースではありません。別のファイルには書き込みません");
        extraction::createMasterSchema(master);
    }
    ensureFile(data / "S1PASID.DAT", userFileContent());
    ensureFile(data / "S2TACKS.DAT", tackSheetsContent());
    ensureFile(data / "S3BUNRU.DAT", classGroupsContent());
    ensureFile(paths.PrintFormatFile, printFormatsContent());
}

std::string baseFolderProblem(const fs::path& base) {
    const std::string text = base.string();
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return "フォルダ名に使用できない文字（改行などの制御文字）があります";
    const auto bytes = codec::tryToCp932(text);
    if (!bytes)
        return "フォルダ名にシフトJIS（CP932）で表せない文字「" + codec::firstUnrepresentable(text) +
               "」があります\n" + text;
    const std::size_t width = foundation::settings_field::SystemDir.width;
    if (codec::byteWidth(foundation::systemDirFor(base)) > width)
        return "フォルダ名が長すぎます\n" + text + "\n（" + text + "/TMV_SVR/TMV_SYS/ が" +
               std::to_string(width) + "バイトを超えます）";
    std::error_code ec;
    if (text.empty() || !base.is_absolute() || !fs::is_directory(base, ec))
        return "指定されたフォルダがありません\n" + text;
    return {};
}

InstallResult Installer::install(const fs::path& base) const {
    InstallResult result;
    // A folder that cannot be stored in the settings is refused before
    // anything is made.
    if (const std::string problem = baseFolderProblem(base); !problem.empty()) {
        result.step = InstallStep::BaseRefused;
        result.message = problem;
        return result;
    }
    try {
        prepareLocal();
    } catch (const std::exception& e) {
        result.step = InstallStep::LocalFailed;
        result.message =
            "ローカルフォルダの準備に失敗しました\n" + reason(e) + "\nCD-ROMからやり直してください";
        return result;
    }
    try {
        prepareSystem(base);
    } catch (const std::exception& e) {
        result.step = InstallStep::SystemFailed;
        result.message =
            "サーバフォルダの準備に失敗しました\n" + reason(e) + "\nCD-ROMからやり直してください";
        return result;
    }

    result.locationFile = locationFileTarget();
    const fs::path settingsFile = fs::path(foundation::settingsDirFor(base)) / foundation::kSettingsFileName;
    std::error_code ec;
    try {
        if (fs::exists(settingsFile, ec)) {
            // A settings file of a shared system folder stays as it is; this PC
            // only learns where it lies. A local folder stored as one user's
            // absolute path (as older installations did) is put in the
            // home-relative form, so that every user works in their own.
            adoptHomeRelativeLocalDir(settingsFile);
            foundation::writeLocationFile(result.locationFile, foundation::settingsDirFor(base));
        } else {
            const foundation::InstallFilesResult written =
                foundation::writeInstallerFiles(result.locationFile, base, foundation::defaultLocalDir());
            if (!written.ok) {
                result.step = InstallStep::SettingsFailed;
                result.message = "サーバフォルダの準備に失敗しました\n" + written.message +
                                 "\nCD-ROMからやり直してください";
                return result;
            }
        }
    } catch (const std::exception& e) {
        result.step = InstallStep::SettingsFailed;
        result.message =
            "サーバフォルダの準備に失敗しました\n" + reason(e) + "\nCD-ROMからやり直してください";
        return result;
    }

    result.shortcutMade = createDesktopShortcut(programFolder_).ok;
    return result;
}

} // namespace tmv::launcher
