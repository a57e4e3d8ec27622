/*
 * Turns the modes and case styles of a rename rule into their text names and back, and supplies
 * the sheet's starting rule. The readers search allModes and allCaseStyles through toString, so
 * each spelling is written in one place and an enumerator absent from its array cannot be read
 * back.
 */
#include "BulkRenameOptions.h"

QString BulkRenameOptions::toString(Mode mode)
{
    switch (mode) {
    case Mode::replace:
        return QStringLiteral("replace");
    case Mode::regex:
        return QStringLiteral("regex");
    case Mode::sequence:
        return QStringLiteral("sequence");
    case Mode::changeCase:
        return QStringLiteral("changeCase");
    }
    // Reached only by a value cast from outside the enumerators.
    return QString();
}

QString BulkRenameOptions::toString(CaseStyle style)
{
    switch (style) {
    case CaseStyle::lower:
        return QStringLiteral("lower");
    case CaseStyle::upper:
        return QStringLiteral("upper");
    case CaseStyle::capitalized:
        return QStringLiteral("capitalized");
    }
    return QString();
}

std::optional<BulkRenameOptions::Mode> BulkRenameOptions::modeFromString(const QString &raw)
{
    for (const Mode mode : allModes) {
        // The match is exact: "regex" gives Mode::regex, while "Regex" ends in nullopt.
        if (toString(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

std::optional<BulkRenameOptions::CaseStyle> BulkRenameOptions::caseStyleFromString(
    const QString &raw)
{
    for (const CaseStyle style : allCaseStyles) {
        if (toString(style) == raw)
            return style;
    }
    return std::nullopt;
}

BulkRenameOptions BulkRenameOptions::initial()
{
    BulkRenameOptions options;
    options.mode = Mode::replace;
    options.caseSensitive = false;
    options.start = 1;
    options.step = 1;
    options.digits = 2;
    options.caseStyle = CaseStyle::lower;
    options.includeExtension = false;
    return options;
}
