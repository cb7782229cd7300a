/*
 * Turns errno values into short Japanese reasons and joins them with the path and the attempted
 * action into an Io error. ioError returns the LzhError instead of throwing it, so the throw is
 * left to the caller.
 */
#include "platform/lzh/LzhError.h"

#include <cerrno>

namespace tmv::lzh {

std::string systemErrorText(int errnum) {
    switch (errnum) {
    case ENOSPC:
    case EDQUOT:
        return "ディスクの空き容量が足りません";
    case EACCES:
    case EPERM:
        return "アクセス権がありません";
    case ENOENT:
        return "ファイルまたはフォルダが見つかりません";
    case EROFS:
        return "読み取り専用のドライブです";
    case EISDIR:
        return "同じ名前のフォルダがあります";
    case ENOTDIR:
        return "同じ名前のファイルがあります";
    case EIO:
        return "入出力エラーが発生しました";
    case ENAMETOOLONG:
        return "ファイル名が長すぎます";
    default:
        return "エラー番号 " + std::to_string(errnum);
    }
}

LzhError ioError(const std::string& path, const std::string& action, int errnum) {
    return LzhError(ErrorKind::Io, path + " を" + action + "（" + systemErrorText(errnum) + "）");
}

} // namespace tmv::lzh
