#pragma once

// GoogleTest prints a QString as the bytes of its characters unless told
// otherwise; these print the text, so that a failed comparison reads.

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

inline void PrintTo(const QStringList& List, std::ostream* Out) {
    *Out << '{';
    for (qsizetype i = 0; i < List.size(); ++i) {
        *Out << (i ? ", " : " ");
        PrintTo(List[i], Out);
    }
    *Out << " }";
}
