#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one exception hierarchy of the system. Every error carries the text the
// user may see; what() gives the same text in UTF-8 for std::exception users.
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

// A value outside the range its destination can hold.
class ERangeError : public EOrvoError {
public:
    explicit ERangeError(const QString& message = QStringLiteral("Range check error"));
};

// Integer arithmetic whose result does not fit.
class EIntOverflow : public EOrvoError {
public:
    explicit EIntOverflow(const QString& message = QStringLiteral("Integer overflow"));
};

// An index outside a list.
class EListError : public EOrvoError {
public:
    explicit EListError(qsizetype index);
    explicit EListError(const QString& message) : EOrvoError(message) {}
};

// A text that is not the number or value it should be.
class EConvertError : public EOrvoError {
public:
    using EOrvoError::EOrvoError;
};

// A stream asked for more bytes than it holds.
class EReadError : public EOrvoError {
public:
    explicit EReadError(const QString& message = QStringLiteral("Stream read error"));
};

// A file or folder operation that the system refused.
class EInOutError : public EOrvoError {
public:
    using EOrvoError::EOrvoError;
};

// The silent exception: it ends an operation without anything being shown.
class EAbort : public EOrvoError {
  public:
    EAbort() : EOrvoError(QStringLiteral("Operation aborted")) {}
};

[[noreturn]] void RaiseAssertion(const QString& message, const char* unit, int line);

// ORVO_ASSERT(condition, "cIO") raises "Assertion failure" with unit and line.
#define ORVO_ASSERT(condition, unit)                                                              \
    do {                                                                                          \
        if (!(condition))                                                                         \
            RaiseAssertion(QStringLiteral("Assertion failure"), unit, __LINE__);                  \
    } while (false)

#define ORVO_ASSERT_MSG(condition, message, unit)                                                 \
    do {                                                                                          \
        if (!(condition))                                                                         \
            RaiseAssertion(message, unit, __LINE__);                                              \
    } while (false)
