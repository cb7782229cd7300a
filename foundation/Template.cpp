/*
 * Keeps a list of the template files of one kind in one folder, and checks, builds and parses
 * their names. The catalog holds two lists: the full one as read, and the shown one, which
 * sorting, filtering and name search work on. readFolder comes first, since it fills both and
 * stores the folder and kind that remove needs. Filtering rebuilds the shown list from the full
 * one, so a sort has to be repeated afterwards.
 */
#include "foundation/Template.h"

#include "foundation/FileUtil.h"
#include "foundation/TextUtil.h"
#include "platform/records/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::foundation {
namespace {

// Four digits, " | ", a stamp of 19 and " |  " make 4 + 3 + 19 + 4 = 30 characters before the
// name. templateRowText and templateNameOfRow both depend on this layout.
constexpr std::size_t kNameColumn = 31; // 1-based, in the rows of the list
constexpr std::size_t kMaxFileNameBytes = 255;

// Answers 19 characters even when the file cannot be examined, so the name column stays in place.
// A symbolic link gives its own time, not its target's.
std::string fileStamp(const std::string& path) {
    struct stat st {};
    std::string name;
    records::Folder dir = records::Folder::of(path, name);
    if (!dir.ok() || ::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::string(19, ' ');
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
    return buf;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

} // namespace

// Answers nullopt when the name is acceptable, otherwise the message to show. The cast to unsigned
// matters: where char is signed, bytes of Japanese text would be negative and pass for control
// characters.
std::optional<std::string> templateNameProblem(std::string_view name, std::string_view kind) {
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    if (control || contains(name, "/") || contains(name, "\\") || contains(name, ".."))
        return std::string("テンプレート名に使えない文字が含まれています。\n"
                           "「/」「\\」「..」や制御文字を含まない名前を指定して下さい");
    if (!name.empty() && name.front() == '.')
        return std::string("テンプレート名の先頭に「.」は使えません");
    // Counted in bytes, not characters, with the dot and kind included: a three-letter kind leaves
    // 251 bytes for the name.
    if (name.size() + 1 + kind.size() > kMaxFileNameBytes)
        return std::string("テンプレート名が長すぎます");
    return std::nullopt;
}

std::string templateNameTrim(std::string_view name) {
    while (!name.empty() && name.front() == ' ')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    return std::string(name);
}

// The folder must already end with "/" and the kind comes without its dot: "/d/", "A" and "TXT"
// give "/d/A.TXT".
std::string templatePath(std::string_view localDir, std::string_view name, std::string_view kind) {
    std::string path(localDir);
    path += name;
    path += '.';
    path += kind;
    return path;
}

// Case counts. An empty word is found in every name, so Or with an empty second word matches
// everything, while And then depends on the first word alone.
bool SP_TmplWordMatch(std::string_view name, std::string_view first, std::string_view second,
                      TemplateFilterMode mode) {
    const bool a = contains(name, first);
    switch (mode) {
    case TemplateFilterMode::No:
        return a;
    case TemplateFilterMode::And:
        return a && contains(name, second);
    case TemplateFilterMode::Or:
        return a || contains(name, second);
    }
    return false;
}

std::string templateRowText(std::size_t position, const TemplateEntry& entry) {
    char number[16];
    // The padding keeps the name at its column for positions up to 9999; a fifth digit would shift
    // it by one.
    std::snprintf(number, sizeof number, "%04zu", position);
    return std::string(number) + " | " + entry.stamp + " |  " + entry.name;
}

std::string templateNameOfRow(std::string_view row) {
    // The first 30 characters of a row are ASCII digits, blanks, bars and the
    // time stamp, so the name starts at byte 30.
    if (row.size() < kNameColumn - 1)
        return {};
    return SP_TrimBlanks(row.substr(kNameColumn - 1));
}

void TemplateCatalog::readFolder(const std::string& localDir, const std::string& kind) {
    localDir_ = localDir;
    kind_ = kind;
    full_.clear();
    shown_.clear();
    const std::string suffix = "." + kind;
    for (const std::string& file : SP_ListFiles(localDir + "*" + suffix, kMaxEntries)) {
        const std::string trimmed = SP_TrimBlanks(file);
        // A file called just ".TXT" has no name in front of the suffix and is left out.
        if (trimmed.size() <= suffix.size())
            continue;
        TemplateEntry entry{trimmed.substr(0, trimmed.size() - suffix.size()), fileStamp(localDir + file)};
        full_.push_back(entry);
        shown_.push_back(std::move(entry));
    }
}

// Both orders are descending, and any key but "FNAME" sorts by stamp. Comparing stamps as text
// gives time order because they run from year to second; blank stamps come last. Equal entries
// keep their present order.
void TemplateCatalog::sortShown(std::string_view key) {
    if (key == "FNAME") {
        std::stable_sort(shown_.begin(), shown_.end(),
                         [](const TemplateEntry& a, const TemplateEntry& b) { return a.name > b.name; });
    } else {
        std::stable_sort(shown_.begin(), shown_.end(),
                         [](const TemplateEntry& a, const TemplateEntry& b) { return a.stamp > b.stamp; });
    }
}

// Starts from the full list each time, so a second filter replaces the first instead of narrowing
// it.
void TemplateCatalog::filter(std::string_view first, std::string_view second, TemplateFilterMode mode) {
    shown_.clear();
    for (const auto& entry : full_)
        if (SP_TmplWordMatch(entry.name, first, second, mode))
            shown_.push_back(entry);
}

void TemplateCatalog::filterOff() {
    shown_ = full_;
}

// Looks only at the shown entries: a template hidden by the filter answers false.
bool TemplateCatalog::findName(std::string_view name) const {
    const std::string trimmed = templateNameTrim(name);
    return std::any_of(shown_.begin(), shown_.end(),
                       [&](const TemplateEntry& e) { return e.name == trimmed; });
}

// The file goes first; if that fails, both lists stay unchanged and the reason is returned. An
// empty answer means success.
std::string TemplateCatalog::remove(const std::string& name) {
    const std::string path = templatePath(localDir_, name, kind_);
    if (const int error = records::removeFile(path); error != 0)
        return "テンプレートを削除できませんでした。\n" + records::fileErrorText(path, error);
    auto byName = [&](const TemplateEntry& e) { return e.name == name; };
    // Dropped from the full list too, or the next filter or filterOff would bring the entry back.
    full_.erase(std::remove_if(full_.begin(), full_.end(), byName), full_.end());
    shown_.erase(std::remove_if(shown_.begin(), shown_.end(), byName), shown_.end());
    return {};
}

} // namespace tmv::foundation
