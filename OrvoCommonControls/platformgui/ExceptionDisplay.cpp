/*
 * Routes an exception that reached the top of a command to one display. ECancelled is dropped, a
 * display installed through SetExceptionDisplay receives the exception, and otherwise an error box
 * shows its message. The exception_ptr overload rethrows to recover a std::exception, so both
 * overloads end at the same display.
 */
#include "platformgui/ExceptionDisplay.h"

#include "platform/MessageDialogs.h"

namespace {

// A function-local static, created on first use; until SetExceptionDisplay stores something it
// holds an empty function, so ShowException falls back to the error box.
TExceptionDisplay& CurrentDisplay() {
    static TExceptionDisplay display;
    return display;
}

// An EOrvoError's own Message is used; any other exception shows its what() text read as UTF-8.
QString MessageOf(const std::exception& error) {
    if (const auto* orvo = dynamic_cast<const EOrvoError*>(&error))
        return orvo->Message();
    return QString::fromUtf8(error.what());
}

} // namespace

void ShowException(const std::exception& error) {
    if (dynamic_cast<const ECancelled*>(&error))
        return;
    if (CurrentDisplay()) {
        CurrentDisplay()(error);
        return;
    }
    ShowMessageBox(TMessageKind::Error, QStringLiteral("Error"), MessageOf(error));
}

void ShowException(const std::exception_ptr& error) {
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(EOrvoError(QStringLiteral("An error of an unknown kind ended the operation")));
    }
}

TExceptionDisplay SetExceptionDisplay(TExceptionDisplay display) {
    TExceptionDisplay previous = std::move(CurrentDisplay());
    CurrentDisplay() = std::move(display);
    return previous;
}
