#pragma once

#include "search/SearchSession.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Service answers written in memory, in the form the service sends them.

// Attribute changes for a photo element: a value replaces or adds the
// attribute, std::nullopt removes it.
using TAttributeChanges = std::vector<std::pair<QString, std::optional<QString>>>;

// A photo element with every attribute the search asks for: four sizes, the
// largest 3000 x 2000.
QByteArray PhotoXml(qint64 Id, const TAttributeChanges& Changes = {});

// A whole answer; the counts are written as given, so they may be anything.
QByteArray AnswerXml(const QString& Page, const QString& Pages, const QString& PerPage, const QString& Total,
                     const QByteArray& Photos);
QByteArray AnswerXml(qint64 Page, qint64 Pages, qint64 PerPage, qint64 Total, const QByteArray& Photos);

// A stat="fail" answer.
QByteArray FailXml(int Code, const QString& Message);

// The ids of a list of results, in order.
QStringList IdsOf(const std::vector<TFoundPhoto>& Photos);

// The name of a table case, for INSTANTIATE_TEST_SUITE_P: its Name field.
struct TCaseName {
    template <class TCase> std::string operator()(const ::testing::TestParamInfo<TCase>& Case) const {
        return Case.param.Name;
    }
};

// Prints a table case by its Name when a test of it fails. A test file brings
// it into the namespace of its cases with "using CaseTables::PrintTo;".
namespace CaseTables {
template <class TCase>
requires requires(const TCase& Case) {
    Case.Name;
}
void PrintTo(const TCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}
} // namespace CaseTables
