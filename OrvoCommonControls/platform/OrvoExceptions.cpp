/*
 * Builds the message text of each exception class; the base keeps a UTF-8 copy, so what() returns
 * a pointer that stays valid as long as the exception does.
 */
#include "platform/OrvoExceptions.h"

EOrvoError::EOrvoError(const QString& message) : FMessage(message), FUtf8(message.toUtf8()) {}

EAssertionFailed::EAssertionFailed(const QString& message, const QString& unit, int line)
    : EOrvoError(QStringLiteral("%1 (%2, line %3)").arg(message, unit).arg(line)), FUnit(unit), FLine(line) {}

EOutOfRange::EOutOfRange(const QString& message) : EOrvoError(message) {}

EOutOfRange::EOutOfRange(qsizetype index) : EOrvoError(QStringLiteral("No item at index %1").arg(index)) {}

EIntOverflow::EIntOverflow(const QString& message) : EOrvoError(message) {}

ETruncatedData::ETruncatedData(const QString& message) : EOrvoError(message) {}

void RaiseAssertion(const QString& message, const char* unit, int line) {
    throw EAssertionFailed(message, QString::fromLatin1(unit), line);
}
