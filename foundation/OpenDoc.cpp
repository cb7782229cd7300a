/*
 * Turns a target into an encoded URL and hands it to the desktop's opener, or to the hook when one
 * is set. SP_ShellExecOpen checks the target first and tells the user what went wrong, while the
 * two quiet functions only answer true or false. An http or https prefix, in either case of
 * letters, decides whether a target is taken as an address or as a file path.
 */
#include "foundation/OpenDoc.h"

#include "platform/ui/MessageBox.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <system_error>
#include <utility>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;

std::function<bool(const std::string&)>& openHook() {
    static std::function<bool(const std::string&)> hook;
    return hook;
}

// The URL to the test hook or the desktop's opener.
bool openWithDesktop(const std::string& url) {
    // The URL arrives percent-encoded, so it is parsed as such; a "%20" in it stays one escaped
    // blank.
    return openHook() ? openHook()(url) : QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url)));
}

bool isWebAddress(const std::string& target) {
    const QString t = QString::fromStdString(target);
    return t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

fs::path localPath(const std::string& target, const std::string& folder) {
    fs::path path(target);
    // Target "a.pdf" with folder "/data" becomes "/data/a.pdf"; with an empty folder, fs::absolute
    // places it below the current directory.
    if (path.is_relative() && !folder.empty())
        path = fs::path(folder) / path;
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

} // namespace

std::string documentUrl(const std::string& target, const std::string& folder) {
    if (isWebAddress(target))
        return QUrl(QString::fromStdString(target)).toEncoded().toStdString();
    const fs::path path = localPath(target, folder);
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toEncoded().toStdString();
}

int SP_ShellExecOpen(QWidget* form, const std::string& target, const std::string& parameters,
                     const std::string& folder) {
    (void)form;
    (void)parameters;
    if (target.empty()) {
        ui::showMessage("開くファイルが指定されていません", ui::Buttons::Ok, ui::Icon::Exclamation);
        return kOpenFileNotFound;
    }
    if (!isWebAddress(target)) {
        const fs::path path = localPath(target, folder);
        std::error_code ec;
        // An error during the lookup, such as a folder that may not be searched, also gives false
        // and is reported as a file not found.
        if (!fs::exists(path, ec)) {
            ui::showMessage("ファイルが見つかりません\n" + path.string(), ui::Buttons::Ok,
                            ui::Icon::Exclamation);
            return kOpenFileNotFound;
        }
    }
    const std::string url = documentUrl(target, folder);
    const bool opened = openWithDesktop(url);
    if (!opened) {
        ui::showMessage("関連づけされたプログラムが無いためとりだせません\n" + target, ui::Buttons::Ok,
                        ui::Icon::Exclamation);
        return kOpenNoAssociation;
    }
    return kOpenStarted;
}

bool openWebAddressQuietly(const std::string& url) {
    if (!isWebAddress(url))
        return false;
    return openWithDesktop(url);
}

bool openFileQuietly(const std::string& path) {
    if (path.empty() || isWebAddress(path))
        return false;
    const std::string url = documentUrl(path, "");
    return openWithDesktop(url);
}

void setOpenUrlHook(std::function<bool(const std::string& url)> hook) {
    openHook() = std::move(hook);
}

} // namespace tmv::foundation
