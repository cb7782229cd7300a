// Whether anything on this desktop can show a finished book, before the book
// is handed to the desktop's opener.
//
// The office program that set-up installs for conversions has no display: a
// book handed to it through the opener is not shown, and the office lock it
// leaves beside the book would keep the book "open" afterwards. So a book is
// handed to the opener only when there is a display and either a desktop
// program other than that converter claims the book's type, or the office
// program found can open windows. Otherwise the caller says where the book was
// saved.
//
// Cost: a read of the desktop entries of the XDG application folders.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::excel {

struct ViewerEnv {
    bool display = false;                     // an X11 or Wayland display to show a window on
    std::vector<std::filesystem::path> appDirs; // XDG "applications" folders, most important first
    std::filesystem::path office;             // the office program ("" when none)
    bool officeHasDisplay = false;            // the office program can open windows
};
// The environment of this process.
ViewerEnv currentViewerEnv();

// The MIME type the desktop gives a book by its extension.
std::string bookMimeType(const std::filesystem::path& book);

// Whether a program of `env` can show a document of `mimeType`.
bool canShowBook(const ViewerEnv& env, std::string_view mimeType);
// The same for a book, in the environment of this process.
bool canShowBook(const std::filesystem::path& book);

} // namespace tmv::excel
