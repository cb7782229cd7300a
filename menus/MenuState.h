// The remembered state of a menu: `TMVM010.PRM`, `TMVM910.PRM`, `WBXLM10.PRM`
// in the local folder. Record 1 of 256 bytes, CP932 text blank-padded:
//   offset 0 char[3]  remembered item (tab position, "000")
//   offset 3 char[1]  picture number ("0"; the main and web-sending menus)
//   offset 4 char[1]  flag (the web-sending menu: "1" once a page was opened
//                     or the menu was left)
// Bytes of the record that no field covers are kept as they are. A missing
// file reads as zeros and is not created by reading.
#pragma once

#include <filesystem>
#include <string>

namespace tmv::menus {

struct MenuStateRec {
    int item = 0;
    int picture = 0;
    std::string flag; // one character or ""
};

class MenuStateFile {
public:
    static constexpr std::size_t kRecordLength = 256;

    explicit MenuStateFile(std::filesystem::path file) : file_(std::move(file)) {}

    // `<local folder>/<menu code>.PRM`
    static MenuStateFile forMenu(const std::filesystem::path& localDir, const std::string& menuCode);

    const std::filesystem::path& path() const { return file_; }

    MenuStateRec read() const;

    // Read-modify-write of record 1: the item and/or the picture number and/or
    // the flag; a field given as nullptr/negative is kept as read. Answers
    // false when the file cannot be written.
    bool write(int item, int picture, const char* flag) const;
    bool writeItemAndPicture(int item, int picture) const { return write(item, picture, nullptr); }

private:
    std::filesystem::path file_;
};

// The numeric value of a stored digit field: leading and trailing blanks are
// ignored, anything that is not all digits reads as 0.
int storedNumber(const std::string& text);

} // namespace tmv::menus
