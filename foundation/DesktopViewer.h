// Whether anything on this desktop can show a document of a given type,
// before the document is handed to the desktop's opener (OpenDoc.h).
//
// The desktop's opener starts without telling whether a program took the
// document: with no program for the type it fails later, unseen. And the
// office program that set-up installs for conversions has no display: a
// document handed to it through the opener is not shown (a book would even
// keep its office lock afterwards). So a caller asks first: a document can be
// shown when there is a display and either a desktop program other than that
// converter claims the type, or the office program found can open windows.
// Otherwise the caller says where the document lies.
//
// Cost: a read of the desktop entries of the XDG application folders.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::foundation {

struct ViewerEnv {
    bool display = false;                     // an X11 or Wayland display to show a window on
    std::vector<std::filesystem::path> appDirs; // XDG "applications" folders, most important first
    std::filesystem::path office;             // the office program ("" when none)
    bool officeHasDisplay = false;            // the office program can open windows
};
// The environment of this process.
ViewerEnv currentViewerEnv();

// The MIME type the desktop gives a file by its extension.
std::string documentMimeType(const std::filesystem::path& file);

// Whether a program of `env` can show a document of `mimeType`.
bool canShowDocument(const ViewerEnv& env, std::string_view mimeType);
// The same for a file, in the environment of this process.
bool canShowDocument(const std::filesystem::path& file);

} // namespace tmv::foundation
