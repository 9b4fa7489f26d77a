// The message box: the one way the installer talks to its user.

#pragma once

#include <string>

namespace platform {

enum class MessageIcon { Information, Error };

// Shows caption and text (UTF-8) with one OK button and the given icon, and
// returns when the box is dismissed. `owner` is the window that owns the box
// (on Windows a HWND; null: the active window). Without a desktop (POSIX) it
// writes "caption: text" to standard output for information and to standard
// error for errors, each further line of a text of several lines indented by
// two blanks, and returns at once.
void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon,
                    void* owner = nullptr);

}  // namespace platform
