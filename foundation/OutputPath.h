// Files written at a path that a shared file names (the print-to-file output
// of the settings record, say). Anyone of the shop may change such a setting,
// so the path is held to the user's own documents folder, never a hidden file
// or folder, and never names a file that exists: every document is a new file
// ("<name>-001.txt", "-002", ...) made without following a link, private to
// the user.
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
// `documents` and no part below it hidden. Otherwise the refusal, naming the
// path and `setting`.
std::string outputPathProblem(const std::filesystem::path& file, std::string_view setting,
                              const std::filesystem::path& documents);

// The `n`th document of the name `file`: "売上.txt" -> "売上-001.txt".
std::filesystem::path numberedOutputFile(const std::filesystem::path& file, int n);

// Creates the next numbered document of the name `pathText` (below the
// documents folder) for writing. With `append` a document that this process
// made earlier under that name, still the same file with one name, is
// continued instead. -1 with `message` (a Japanese text naming the path and
// `setting`) when the path is refused or no file can be made.
int openOutputFile(std::string_view pathText, std::string_view setting, bool append, std::string& message);

} // namespace tmv::foundation
