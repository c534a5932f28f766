// Messages meant for the person at the machine (a dialog in a desktop host). The library never
// waits for an answer: the hook is called and returns. The default writes one line to standard
// error. Any thread; the hook is read and set atomically.
#pragma once

namespace platform {

// text: the message (may hold several lines); caption: its title.
using MessageBoxHook = void (*)(const char* text, const char* caption);

// Sets the hook (null: the default one) and answers the previous one (never null).
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);
// Passes text and caption to the hook.
void showMessageBox(const char* text, const char* caption);
// The default hook: "caption: text" and a line feed on standard error, line ends in text
// written as spaces so that the message stays on one line.
void messageBoxToStderr(const char* text, const char* caption);

}  // namespace platform
