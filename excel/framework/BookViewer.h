// Whether anything on this desktop can show a finished book, before the book
// is handed to the desktop's opener.
//
// The office program that set-up installs for conversions has no display: a
// book handed to it through the opener is not shown, and the office lock it
// leaves beside the book would keep the book "open" afterwards. So a book is
// handed to the opener only when there is a display and either a desktop
// program other than that converter claims the book's type, or the office
// program found can open windows. Otherwise the caller says where the book was
// saved. The check itself is the desktop's (foundation/DesktopViewer.h).
//
// Cost: a read of the desktop entries of the XDG application folders.
#pragma once
#include "foundation/DesktopViewer.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tmv::excel {

using foundation::currentViewerEnv;
using foundation::ViewerEnv;

// The MIME type the desktop gives a book by its extension.
inline std::string bookMimeType(const std::filesystem::path& book) {
    return foundation::documentMimeType(book);
}

// Whether a program of `env` can show a document of `mimeType`.
inline bool canShowBook(const ViewerEnv& env, std::string_view mimeType) {
    return foundation::canShowDocument(env, mimeType);
}
// The same for a book, in the environment of this process.
inline bool canShowBook(const std::filesystem::path& book) {
    return foundation::canShowDocument(book);
}

} // namespace tmv::excel
