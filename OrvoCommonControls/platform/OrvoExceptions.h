#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one exception hierarchy of the system. Every error carries the text the
// user may see; what() gives the same text in UTF-8 for std::exception users.
// The classes are named after what went wrong, so that a handler can tell the
// cases it knows how to deal with; the text says it in the user's words.
class EOrvoError : public std::exception {
  public:
    explicit EOrvoError(const QString& message);
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

  private:
    QString FMessage;
    QByteArray FUtf8;
};

// An internal precondition that did not hold, with the unit and line it sits in.
class EAssertionFailed : public EOrvoError {
  public:
    EAssertionFailed(const QString& message, const QString& unit, int line);
    const QString& Unit() const noexcept { return FUnit; }
    int Line() const noexcept { return FLine; }

  private:
    QString FUnit;
    int FLine;
};

// A value or an index outside the range allowed where it is used.
class EOutOfRange : public EOrvoError {
  public:
    explicit EOutOfRange(const QString& message = QStringLiteral("Number out of range"));
    // An index that names no item of a list.
    explicit EOutOfRange(qsizetype index);
};

// Integer arithmetic whose result does not fit.
class EIntOverflow : public EOrvoError {
  public:
    explicit EIntOverflow(const QString& message = QStringLiteral("Integer overflow"));
};

// A text that should hold a number and does not; the message names where it came from.
class ENumberFormatError : public EOrvoError {
  public:
    using EOrvoError::EOrvoError;
};

// Data that ends before what is being read from it (a cut-off file or stream).
class ETruncatedData : public EOrvoError {
  public:
    explicit ETruncatedData(const QString& message = QStringLiteral("The data ends too early"));
};

// A file or folder that cannot be found, opened or read.
class EFileError : public EOrvoError {
  public:
    using EOrvoError::EOrvoError;
};

// A file that cannot be created or written; a handler of EFileError sees it too.
class EFileWriteError : public EFileError {
  public:
    using EFileError::EFileError;
};

// The silent exception: it ends an operation that was cancelled, and nothing is shown.
class ECancelled : public EOrvoError {
  public:
    ECancelled() : EOrvoError(QStringLiteral("Operation cancelled")) {}
};

[[noreturn]] void RaiseAssertion(const QString& message, const char* unit, int line);

// ORVO_ASSERT(condition, "cIO") raises "Assertion failure" with unit and line.
#define ORVO_ASSERT(condition, unit)                                                                         \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            RaiseAssertion(QStringLiteral("Assertion failure"), unit, __LINE__);                             \
    } while (false)

#define ORVO_ASSERT_MSG(condition, message, unit)                                                            \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            RaiseAssertion(message, unit, __LINE__);                                                         \
    } while (false)
