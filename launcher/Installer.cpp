#include "launcher/Installer.h"

#include "extraction/MasterSchema.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "launcher/DesktopShortcut.h"
#include "launcher/SetupFiles.h"
#include "platform/db/Database.h"
#include "platform/records/FileOps.h"

#include <system_error>

namespace tmv::launcher {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kRequiredBytes = 300'000'000;

// One folder level; an existing folder is fine, anything else throws.
void ensureFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return;
    fs::create_directory(folder); // throws filesystem_error with the reason
}

// A set-up file that is not there yet; one already present is kept.
void ensureFile(const fs::path& file, const std::string& content) {
    std::error_code ec;
    if (fs::exists(file, ec))
        return;
    records::replaceFileAtomically(file, content);
}

std::string reason(const std::exception& e) {
    if (const auto* fe = dynamic_cast<const fs::filesystem_error*>(&e))
        return fe->code().message() + " (" + fe->path1().string() + ")";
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
        ensureFolder(tmvFolder());
        ensureFolder(localFolder());
        return true;
    } catch (const std::exception&) {
        removeEmptyLauncherFolders();
        return false;
    }
}

void Installer::removeEmptyLauncherFolders() const {
    std::error_code ec;
    for (const fs::path& folder : {localFolder(), tmvFolder()})
        if (fs::is_directory(folder, ec) && fs::is_empty(folder, ec))
            fs::remove(folder, ec);
}

void Installer::prepareLocal() const {
    ensureFolder(tmvFolder());
    ensureFolder(localFolder());
    ensureFolder(localFolder() / "ZIP");
    // The postal-code dictionary is made by the set-up into the program
    // folder; without it the suite still runs and the address look-up says
    // that the dictionary is missing.
    for (const char* name : {"クス郵便番号DAT.QXS", "クス郵便番号KEY.QXS"}) {
        const fs::path source = programFolder_ / fs::path(name);
        std::error_code ec;
        if (fs::is_regular_file(source, ec))
            fs::copy_file(source, localFolder() / "ZIP" / fs::path(name),
                          fs::copy_options::overwrite_existing);
    }
}

void Installer::prepareSystem(const fs::path& base) const {
    const fs::path sys = systemFolder(base);
    ensureFolder(base / "TMV_SVR");
    ensureFolder(sys);
    for (const char* sub : {"DATA", "DMDT", "DMFR", "ELDT", "ELFR", "ELHB", "INI"})
        ensureFolder(sys / sub);

    const fs::path data = sys / "DATA";
    const foundation::SysDataPaths paths =
        foundation::buildDataPaths(localFolder().string() + "/", sys.string() + "/");
    ensureFile(paths.PostcardImagePath, postcardGif());
    {
        db::Database master = db::Database::open(paths.MasterDbPath, db::Database::Mode::ReadWriteCreate);
        extraction::createMasterSchema(master);
    }
    ensureFile(data / "S1PASID.DAT", userFileContent());
    ensureFile(data / "S2TACKS.DAT", tackSheetsContent());
    ensureFile(data / "S3BUNRU.DAT", classGroupsContent());
    ensureFile(paths.PrintFormatFile, printFormatsContent());
}

InstallResult Installer::install(const fs::path& base) const {
    InstallResult result;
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
            // only learns where it lies.
            foundation::writeLocationFile(result.locationFile, foundation::settingsDirFor(base));
        } else {
            const foundation::InstallFilesResult written =
                foundation::writeInstallerFiles(result.locationFile, base, localFolder().string() + "/");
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
