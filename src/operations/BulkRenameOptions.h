#pragma once

// The rule of a bulk rename as the user edits it in the bulk-rename sheet. Every mode keeps its own
// fields, so switching modes and back loses nothing. The record has no defaults of its own: the
// pane gives the sheet its first value (initial()).

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

struct BulkRenameOptions
{
    enum class Mode
    {
        replace,    // replace every occurrence of a text
        regex,      // replace every match of a regular expression
        sequence,   // prefix plus a running number
        changeCase, // change the case of the letters
    };

    enum class CaseStyle
    {
        lower,
        upper,
        capitalized, // first character of each word upper case, the rest lower case
    };

    // Every case, in the order the sheet's pickers list them.
    static constexpr std::array<Mode, 4> allModes = {Mode::replace, Mode::regex, Mode::sequence,
                                                     Mode::changeCase};
    static constexpr std::array<CaseStyle, 3> allCaseStyles = {CaseStyle::lower, CaseStyle::upper,
                                                               CaseStyle::capitalized};

    static QString toString(Mode mode);
    static QString toString(CaseStyle style);
    static std::optional<Mode> modeFromString(const QString &raw);
    static std::optional<CaseStyle> caseStyleFromString(const QString &raw);

    // The value the sheet starts from: replace mode, every text empty, numbering from 1 by 1 with
    // two digits, lower case, extension left alone.
    static BulkRenameOptions initial();

    Mode mode = Mode::replace;
    QString find;
    QString replacement;
    bool caseSensitive = false;
    QString pattern;
    // The replacement template of the regular expression (C++ reserves the bare word).
    QString template_;
    QString prefix;
    qint64 start = 0;
    qint64 step = 0;
    qint64 digits = 0;
    CaseStyle caseStyle = CaseStyle::lower;
    bool includeExtension = false;

    bool operator==(const BulkRenameOptions &) const = default;
};
