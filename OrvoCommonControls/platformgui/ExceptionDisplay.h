#pragma once

#include "platform/OrvoExceptions.h"

#include <exception>
#include <functional>

// The application's standard display of an exception that reached the top of
// a command or of a worker: one error box with the exception's message. The
// main window routes its unhandled exceptions here too; the crash reporter may
// replace the display.

// Shows the exception (nothing for ECancelled). Window thread only.
void ShowException(const std::exception& error);
// Shows what an exception_ptr holds; an exception of no known type shows a
// generic text.
void ShowException(const std::exception_ptr& error);

using TExceptionDisplay = std::function<void(const std::exception& error)>;
// Replaces the display; an empty one restores the error box. Returns the previous one.
TExceptionDisplay SetExceptionDisplay(TExceptionDisplay display);
