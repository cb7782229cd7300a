// Files written at a path that a shared file names (the print-to-file output
// of the settings record, say). Anyone of the shop may change such a setting,
// so the path is held to the user's own places: below the user's documents
// folder or the local folder, never a hidden file or folder, opened without
// following a link, a regular file only, created with the user's private mode.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tmv::foundation {

// The setting that holds the print-to-file name of the settings record.
inline constexpr std::string_view kOutputFileSetting = "システム設定 (F0SysCmTMV.QXS) の出力ファイル名";

// Where `pathText` would be written: a relative name is taken below the
// documents folder. Empty when the path cannot be placed (empty text).
std::filesystem::path outputPathFor(std::string_view pathText);

// "" when `file` (absolute, as outputPathFor gives it) may be written: below
// `documents` or `local` and no part below them hidden. Otherwise the refusal,
// naming the path and `setting`.
std::string outputPathProblem(const std::filesystem::path& file, std::string_view setting,
                              const std::filesystem::path& documents, const std::filesystem::path& local);

// Opens the output file named by `pathText` for writing (truncated, or
// appended to with `append`); the places are the documents folder and the
// local folder of the running program. -1 with `message` (a Japanese text
// naming the path and `setting`) when the path is refused or the file cannot
// be opened (a link, a folder, a FIFO: never waited on).
int openOutputFile(std::string_view pathText, std::string_view setting, bool append, std::string& message);

} // namespace tmv::foundation
