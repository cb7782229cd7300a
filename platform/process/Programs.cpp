#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"

#include "platform/process/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tmv::process {

bool processEnded(int pid) {
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    // The state of the first thread; a zombie there is the whole process only
    // once every other thread has gone too (they share its descriptors, and
    // a killed one gives them up only when it has gone).
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat"); // not a user path: the process table
    std::string line;
    if (!std::getline(stat, line))
        return false; // not to be known: taken for running
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() ||
        (line[close + 2] != 'Z' && line[close + 2] != 'X'))
        return false;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status"); // not a user path: the process table
    for (std::string field; std::getline(status, field);)
        if (field.rfind("Threads:", 0) == 0)
            return std::atol(field.c_str() + 8) <= 1;
    return true;
}

namespace {

const std::vector<Deliverable> kDeliverables = {
    // launcher, login and menus
    {"LN1START", "ランチャー・初回セットアップ"},
    {"ln1iconCre", "デスクトップショートカット作成"},
    {"TMVM000", "スタート画面・ログイン"},
    {"TMVM010", "メインメニュー"},
    {"TMVM910", "データ保守メニュー"},
    {"WBXLM10", "Web送信メニュー"},
    // customers
    {"TMVA010", "お客様情報登録修正"},
    // mail preparation and sending
    {"TMVL010", "メール準備"},
    {"TMVL020", "メール送信"},
    {"TMVL030", "送信スケジュール管理"},
    {"TMVL040", "送信スケジューラ"},
    {"TMVL200", "自動送信（常駐）"},
    // print programs
    {"TMVP410P", "顧客内容印刷"},
    {"TMVP400P", "お客様一覧印刷"},
    {"TMVP510P", "お客様ＤＭ履歴印刷"},
    {"TMVP520P", "お客様メール履歴印刷"},
    {"TMVA010P", "お客様情報印刷"},
    {"TMVD010P", "ＤＭ番号内容印刷"},
    {"TMVL010P", "メール番号内容印刷"},
    {"TMVD100P", "ＤＭ対象者一覧印刷"},
    {"TMVL100P", "メール対象者一覧印刷"},
    {"TMVP170P", "ＤＭ発送履歴集計印刷"},
    {"TMVP270P", "メール送信履歴集計印刷"},
    {"TMVE010P", "店情報印刷"},
    // report dialogs
    {"TMVP010", "顧客内容"},
    {"TMVP030", "DM分析"},
    {"TMVP040", "メール分析"},
    // direct mail
    {"TMVD010", "DM宛先準備"},
    {"TMVD020", "DM宛先印刷"},
    // import, export, backup
    {"TMVC100", "お客様情報の取り出し"},
    {"TMVV010", "インポート（取込元の選択）"},
    {"TMVV011", "インポート（CSVファイル）"},
    {"TMVV012", "インポート（Excelブック）"},
    {"TMVV020", "インポート（項目の対応と取込）"},
    {"TMVR010", "データのバックアップ"},
    {"TMVR100", "データの復元"},
    // shop settings and maintenance
    {"TMVE010", "店情報設定"},
    {"TMVS100", "ユーザーとパスワード"},
    {"TMVS200", "分類設定"},
    {"TMVS700", "お客様一括削除"},
    {"TMVS900", "タックシールサイズ設定"},
    // web sending service
    {"WBXL020", "Web送信"},
    {"WBXL110", "不達・配信停止メールの取得"},
    {"WBXL210", "メールアドレス修正"},
    {"WBXL030", "配信停止アドレスの通知"},
    // Excel
    {"TMVYM10", "Excel出力メニュー"},
    {"TMVYP01", "顧客内容Excel出力"},
    {"TMVYP03", "DM分析Excel出力"},
    {"TMVYP04", "メール分析Excel出力"},
    {"TMVYS01", "ブックのシート結合"},
    {"TMVYS02", "ブックの連続印刷"},
    {"TMVYS03", "シート目次の作成"},
    {"TMVYS04", "ページ設定の一括変更"},
    {"TMVYP10X", "DM番号別シート"},
    {"TMVYP17X", "DM発送履歴一覧"},
    {"TMVYP20X", "メール番号別シート"},
    {"TMVYP27X", "メール送信履歴一覧"},
    {"TMVYP40X", "お客様一覧"},
    {"TMVYP41X", "お客様別シート"},
    {"TMVYP51X", "お客様DM履歴一覧"},
    {"TMVYP52X", "お客様メール履歴一覧"},
};

bool isExecutableFile(const std::filesystem::path& file) {
    // Walked by handle like every other file of the suite.
    std::string name;
    records::Folder dir = records::Folder::of(file, name);
    struct stat st {};
    return dir.ok() && ::fstatat(dir.fd(), name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
           ::faccessat(dir.fd(), name.c_str(), X_OK, 0) == 0;
}

} // namespace

const std::vector<Deliverable>& deliverables() {
    return kDeliverables;
}

bool isDeliverable(std::string_view code) {
    return !code.empty() && std::any_of(kDeliverables.begin(), kDeliverables.end(),
                                        [&](const Deliverable& d) { return d.code == code; });
}

std::filesystem::path programFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path();
}

StartResult checkProgram(std::string_view code) {
    if (!isDeliverable(code))
        return StartResult::UnknownCode;
    auto folder = programFolder();
    if (folder.empty() || !isExecutableFile(folder / std::string(code)))
        return StartResult::NotBuilt;
    return StartResult::Started;
}

StartResult startProgram(std::string_view code) {
    StartResult check = checkProgram(code);
    if (check != StartResult::Started)
        return check;
    const std::string name(code);
    auto result = detail::spawnDetached(programFolder() / name, {name});
    if (result.error == ENOENT)
        return StartResult::NotBuilt;
    return result.error == 0 ? StartResult::Started : StartResult::Failed;
}

#if TMV_TEST_HOOKS
namespace {
EndProcessHook endHook = nullptr;
} // namespace

void setEndProcessHook(EndProcessHook hook) {
    endHook = hook;
}
#endif

void endProcess(int status) {
#if TMV_TEST_HOOKS
    if (endHook)
        endHook(status);
#endif
    std::fflush(nullptr);
    std::_Exit(status);
}

namespace detail {

SpawnResult spawnDetached(const std::filesystem::path& file, const std::vector<std::string>& argv) {
    SpawnResult result;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int e = posix_spawn_file_actions_init(&actions)) {
        result.error = e;
        return result;
    }
    if (int e = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        result.error = e;
        return result;
    }
    // Nothing of ours (open files, the locks on them) lives on in the child.
    int e = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A session of its own: the child does not end with our terminal or group.
    if (e == 0)
        e = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    if (e == 0)
        e = posix_spawn(&pid, file.c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    result.error = e;
    if (e != 0)
        return result;
    result.pid = pid;
    // Reap the child when it ends, so it never stays a zombie while we run on.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return result;
}

} // namespace detail
} // namespace tmv::process
