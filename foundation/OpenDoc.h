// Opening a document or a web page with the program the desktop associates
// with it (the default browser for an address, the associated program for a
// file), through the desktop's opener — never through a command line.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace tmv::foundation {

// Results of SP_ShellExecOpen: above 32 the program was started; 32 or less
// is an error.
inline constexpr int kOpenStarted = 42;
inline constexpr int kOpenFileNotFound = 2;
inline constexpr int kOpenNoAssociation = 31;

// The URL handed to the desktop for a target: an http or https address as it
// is, anything else as a local file (relative to `folder` when not absolute).
std::string documentUrl(const std::string& target, const std::string& folder);

// Opens the target with its associated program. Parameters are not passed on
// (the desktop's opener takes none; callers pass ""). A missing file or a
// target nothing opens shows a message and answers 32 or less; the caller's
// screen stays as it was.
int SP_ShellExecOpen(QWidget* form, const std::string& target, const std::string& parameters,
                     const std::string& folder);

// Opens a web address (http or https, already encoded) with the default
// browser and shows nothing: for addresses that carry a secret of the shop,
// which a message must not repeat. Answers whether the address was opened;
// the caller tells the user. Goes through the same test hook.
bool openWebAddressQuietly(const std::string& url);

// Opens a local file with its associated program and shows nothing: for
// callers that check first what can show the file (DesktopViewer.h) and say
// themselves what went wrong. Answers whether the opener took the file. Goes
// through the same test hook.
bool openFileQuietly(const std::string& path);

// Replace the desktop's opener for this process (tests): the hook gets the
// URL and answers whether it was opened. An empty hook restores the opener.
void setOpenUrlHook(std::function<bool(const std::string& url)> hook);

} // namespace tmv::foundation
