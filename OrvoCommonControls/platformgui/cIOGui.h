#pragma once

#include <QString>

#include <functional>

// The desktop half of cIO: the busy cursor, the clipboard and the beep. Each
// does nothing where the program has no user interface.

// Application-wide busy cursor. No nesting: one CursorNotBusy ends every CursorBusy.
void CursorBusy();
void CursorNotBusy();

// Puts Text on the clipboard; tries 5 times, 15 ms apart, then raises
// EOrvoError "Cannot set clipboard".
void SetClipboardText(const QString& Text);
// How one attempt reaches the clipboard; an attempt fails by raising EOrvoError.
// Tests replace it; an empty writer restores the real clipboard. Returns the previous writer.
using TClipboardWriter = std::function<void(const QString& Text)>;
TClipboardWriter SetClipboardWriter(TClipboardWriter Writer);

// A short beep for a refused action.
void ErrorBeep();
