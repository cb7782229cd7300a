// Condition templates: named copies of a screen's settings, one file per
// template in the local folder of the PC, named after the template with the
// kind as extension ("T01" extraction conditions, "PR1" postcard print
// settings). The file's last-write time is the template's time stamp.
// This is the list side, without a screen; the dialog is in TemplateForm.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::foundation {

struct TemplateEntry {
    std::string name;
    std::string stamp; // "YYYY/MM/DD HH:MM:SS"
};

enum class TemplateFilterMode { No, Or, And };

// Why a typed template name cannot be used, or nullopt when it can: a name
// must stay a plain file name inside the local folder (no "/" or "\", no
// "..", no control characters, not starting with ".", not too long).
std::optional<std::string> templateNameProblem(std::string_view name, std::string_view kind);

// A typed name with the half-width blanks at both ends removed (names are
// otherwise compared exactly).
std::string templateNameTrim(std::string_view name);

// The template file: local folder & name & "." & kind.
std::string templatePath(std::string_view localDir, std::string_view name, std::string_view kind);

// The word test of the filter: a word occurs in a name when it is a substring
// of it (exact characters; an empty word occurs in every name).
bool SP_TmplWordMatch(std::string_view name, std::string_view first, std::string_view second,
                      TemplateFilterMode mode);

// The row of the list for entry `position` (1-based): the position as four
// digits, " | ", the time stamp, " |  ", the name (from character 31 on).
std::string templateRowText(std::size_t position, const TemplateEntry& entry);
// The name part of a row (from character 31 on), trimmed of blanks.
std::string templateNameOfRow(std::string_view row);

// The full list of one opening (read from the folder) and the shown list
// (the full list or what the word filter kept).
class TemplateCatalog {
public:
    static constexpr std::size_t kMaxEntries = 900;

    // Reads the templates of a kind from the local folder (ending in "/"):
    // at most 900 files; both lists become what was read.
    void readFolder(const std::string& localDir, const std::string& kind);
    // Sorts the shown list, largest first: by name for "FNAME", by time stamp
    // for every other key.
    void sortShown(std::string_view key);
    // The shown list becomes the entries of the full list whose name passes
    // the word test, in the full list's order.
    void filter(std::string_view first, std::string_view second, TemplateFilterMode mode);
    // The shown list becomes the full list again.
    void filterOff();
    // True when the trimmed name is the name of an entry of the shown list.
    bool findName(std::string_view name) const;
    // Deletes the template file of the name. On success (or when the file is
    // gone already) every entry of that name leaves both lists and the answer
    // is empty; when the file cannot be deleted both lists stay and the answer
    // is the reason.
    std::string remove(const std::string& name);

    const std::vector<TemplateEntry>& full() const { return full_; }
    const std::vector<TemplateEntry>& shown() const { return shown_; }
    const std::string& localDir() const { return localDir_; }
    const std::string& kind() const { return kind_; }

private:
    std::string localDir_;
    std::string kind_;
    std::vector<TemplateEntry> full_;
    std::vector<TemplateEntry> shown_;
};

} // namespace tmv::foundation
