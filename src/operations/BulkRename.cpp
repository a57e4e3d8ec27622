#include "BulkRename.h"

#include "model/FileNaming.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace
{

const UChar *icuText(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

enum class CaseMapping
{
    lower,
    upper,
    fold,
};

// Full Unicode case mappings of the root locale: no Turkish or Lithuanian rules whatever the user's
// locale, and a mapping may lengthen the text (ß becomes SS).
QString mapCase(const QString &text, CaseMapping mapping)
{
    if (text.isEmpty())
        return text;
    QString result(text.size() + 8, Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        auto *out = reinterpret_cast<UChar *>(result.data());
        const auto capacity = int32_t(result.size());
        const auto length = int32_t(text.size());
        int32_t needed = 0;
        switch (mapping) {
        case CaseMapping::lower:
            needed = u_strToLower(out, capacity, icuText(text), length, "", &status);
            break;
        case CaseMapping::upper:
            needed = u_strToUpper(out, capacity, icuText(text), length, "", &status);
            break;
        case CaseMapping::fold:
            needed =
                u_strFoldCase(out, capacity, icuText(text), length, U_FOLD_CASE_DEFAULT, &status);
            break;
        }
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.resize(needed);
            continue;
        }
        if (U_FAILURE(status))
            return text;
        result.truncate(needed);
        return result;
    }
    return text;
}

QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// How names are compared for clashes: lower case without case folding (ß and ss stay apart), and
// canonically equivalent spellings are one name.
QString clashKey(const QString &name)
{
    return nfc(mapCase(name, CaseMapping::lower));
}

char32_t codePointAt(const QString &text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    return c.unicode();
}

qsizetype codePointWidth(const QString &text, qsizetype i)
{
    return QChar::requiresSurrogates(codePointAt(text, i)) ? 2 : 1;
}

bool isWordSeparator(char32_t codePoint)
{
    // Spaces, tabs and line ends, and the other Unicode spaces (the ideographic space of Japanese
    // text among them).
    return u_isUWhiteSpace(UChar32(codePoint));
}

QString capitalized(const QString &text)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (isWordSeparator(codePointAt(text, i))) {
            const qsizetype width = codePointWidth(text, i);
            result += QStringView(text).mid(i, width);
            i += width;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !isWordSeparator(codePointAt(text, end)))
            end += codePointWidth(text, end);
        const QString word = text.mid(i, end - i);
        // The first user-perceived character, so that a letter keeps its combining marks.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        qsizetype firstEnd = finder.toNextBoundary();
        if (firstEnd <= 0)
            firstEnd = word.size();
        result += mapCase(word.left(firstEnd), CaseMapping::upper);
        result += mapCase(word.mid(firstEnd), CaseMapping::lower);
        i = end;
    }
    return result;
}

// The form in which two pieces of text are compared by the replace rule: decomposed, so that
// canonically equivalent spellings meet, and case-folded when case does not matter.
QString searchForm(const QString &text, bool caseSensitive)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    if (caseSensitive)
        return decomposed;
    return mapCase(decomposed, CaseMapping::fold).normalized(QString::NormalizationForm_D);
}

// Every occurrence of `find` in `subject` replaced, left to right without overlapping. Matches
// begin and end on user-perceived character boundaries and compare canonically equivalent spellings
// as equal; the parts that do not match are copied exactly as they were spelled.
QString replaceOccurrences(const QString &subject, const QString &find, const QString &replacement,
                           bool caseSensitive)
{
    const QString key = searchForm(find, caseSensitive);
    if (key.isEmpty())
        return subject;

    struct Piece
    {
        qsizetype start;
        qsizetype end;
        QString form;
    };
    QList<Piece> pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, subject);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            pieces.append({start, end, searchForm(subject.mid(start, end - start), caseSensitive)});
        start = end;
    }

    QString result;
    qsizetype i = 0;
    while (i < pieces.size()) {
        QString joined;
        qsizetype j = i;
        while (j < pieces.size() && joined.size() < key.size()) {
            joined += pieces[j].form;
            ++j;
            if (!key.startsWith(joined))
                break;
        }
        if (joined == key) {
            result += replacement;
            i = j;
        } else {
            result += QStringView(subject).mid(pieces[i].start, pieces[i].end - pieces[i].start);
            ++i;
        }
    }
    return result;
}

struct RegexCloser
{
    void operator()(URegularExpression *regex) const { uregex_close(regex); }
};

// A compiled regular expression of the regex rule.
class Pattern
{
public:
    static std::optional<Pattern> compile(const QString &source, bool caseSensitive)
    {
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        URegularExpression *regex =
            uregex_open(icuText(source), int32_t(source.size()),
                        caseSensitive ? 0 : UREGEX_CASE_INSENSITIVE, &parseError, &status);
        if (U_FAILURE(status) || !regex) {
            if (regex)
                uregex_close(regex);
            return std::nullopt;
        }
        // The preview runs on the main thread at every keystroke: a pattern that backtracks without
        // end on a name must fail instead of freezing the window.
        uregex_setTimeLimit(regex, kTimeLimit, &status);
        Pattern pattern;
        pattern.m_regex.reset(regex);
        return pattern;
    }

    // `subject` with every match replaced by the expansion of `templ`, or nothing when matching
    // failed (ran out of time or stack).
    std::optional<QString> replaceAll(const QString &subject, const QString &templ) const
    {
        URegularExpression *regex = m_regex.get();
        UErrorCode status = U_ZERO_ERROR;
        // ICU keeps a pointer to the text: `subject` outlives every use below.
        uregex_setText(regex, icuText(subject), int32_t(subject.size()), &status);
        const int32_t groups = uregex_groupCount(regex, &status);
        if (U_FAILURE(status))
            return std::nullopt;

        QString result;
        int32_t copied = 0;
        while (uregex_findNext(regex, &status)) {
            const int32_t matchStart = uregex_start(regex, 0, &status);
            const int32_t matchEnd = uregex_end(regex, 0, &status);
            if (U_FAILURE(status))
                return std::nullopt;
            result += QStringView(subject).mid(copied, matchStart - copied);
            appendExpansion(result, subject, templ, groups);
            copied = matchEnd;
        }
        if (U_FAILURE(status))
            return std::nullopt;
        result += QStringView(subject).mid(copied);
        return result;
    }

private:
    // In units of about 10,000 steps of the matcher (some tens of milliseconds in all): far beyond
    // what any sensible pattern needs on a name of at most 255 bytes.
    static constexpr int32_t kTimeLimit = 200;

    // "$" and a group number insert that group (0 is the whole match); "\" takes the next character
    // literally; everything else is copied. A group number takes as many digits as still name a
    // group of the pattern; a group that does not exist or took no part in the match inserts
    // nothing.
    void appendExpansion(QString &out, const QString &subject, const QString &templ,
                         int32_t groups) const
    {
        qsizetype i = 0;
        while (i < templ.size()) {
            const QChar c = templ.at(i);
            if (c == u'\\' && i + 1 < templ.size()) {
                const qsizetype width =
                    templ.at(i + 1).isHighSurrogate() && i + 2 < templ.size() ? 2 : 1;
                out += QStringView(templ).mid(i + 1, width);
                i += 1 + width;
                continue;
            }
            if (c == u'$' && i + 1 < templ.size() && isAsciiDigit(templ.at(i + 1))) {
                qint64 group = templ.at(i + 1).unicode() - u'0';
                qsizetype next = i + 2;
                while (next < templ.size() && isAsciiDigit(templ.at(next))) {
                    const qint64 longer = group * 10 + (templ.at(next).unicode() - u'0');
                    if (longer > groups)
                        break;
                    group = longer;
                    ++next;
                }
                if (group <= groups)
                    appendGroup(out, subject, int32_t(group));
                i = next;
                continue;
            }
            out += c;
            ++i;
        }
    }

    void appendGroup(QString &out, const QString &subject, int32_t group) const
    {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = uregex_start(m_regex.get(), group, &status);
        const int32_t end = uregex_end(m_regex.get(), group, &status);
        if (U_SUCCESS(status) && start >= 0 && end >= start)
            out += QStringView(subject).mid(start, end - start);
    }

    static bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    std::unique_ptr<URegularExpression, RegexCloser> m_regex;
};

QString numbered(qint64 start, qint64 index, qint64 step, qint64 digits)
{
    // Wraps around like the hardware instead of overflowing into undefined behaviour; the sheet's
    // limits keep real numbers far from the edge.
    const auto value = qint64(quint64(start) + quint64(index) * quint64(step));
    const int width = int(std::clamp<qint64>(digits, 1, 10));
    const bool negative = value < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    const QString figures = QString::number(magnitude);
    const qsizetype zeros = width - figures.size() - (negative ? 1 : 0);
    QString result;
    if (negative)
        result += u'-';
    if (zeros > 0)
        result += QString(zeros, u'0');
    result += figures;
    return result;
}

// The options with their regular expression compiled once, for all the items of a preview.
class Rule
{
public:
    explicit Rule(const BulkRenameOptions &options)
        : m_options(options)
    {
        if (options.mode == BulkRenameOptions::Mode::regex && !options.pattern.isEmpty()) {
            m_pattern = Pattern::compile(options.pattern, options.caseSensitive);
            m_invalid = !m_pattern.has_value();
        }
    }

    bool invalid() const { return m_invalid; }

    BulkRename::NewNameResult apply(const QString &name, bool isDirectory, qint64 index) const
    {
        using Mode = BulkRenameOptions::Mode;
        const FileNaming::Split parts = FileNaming::split(name, isDirectory);
        const QString subject = m_options.includeExtension ? name : parts.base;
        const bool keepExtension = !m_options.includeExtension;

        QString renamed;
        switch (m_options.mode) {
        case Mode::replace:
            if (m_options.find.isEmpty())
                return name;
            renamed = replaceOccurrences(subject, m_options.find, m_options.replacement,
                                         m_options.caseSensitive);
            break;
        case Mode::regex: {
            if (m_options.pattern.isEmpty())
                return name;
            if (m_invalid)
                return BulkRename::InvalidPattern{};
            const std::optional<QString> replaced =
                m_pattern->replaceAll(subject, m_options.template_);
            if (!replaced)
                return BulkRename::InvalidPattern{};
            renamed = *replaced;
            break;
        }
        case Mode::sequence: {
            const QString number =
                numbered(m_options.start, index, m_options.step, m_options.digits);
            if (parts.ext.isEmpty())
                return QString(m_options.prefix + number);
            return QString(m_options.prefix + number + u'.' + parts.ext);
        }
        case Mode::changeCase:
            switch (m_options.caseStyle) {
            case BulkRenameOptions::CaseStyle::lower:
                renamed = mapCase(subject, CaseMapping::lower);
                break;
            case BulkRenameOptions::CaseStyle::upper:
                renamed = mapCase(subject, CaseMapping::upper);
                break;
            case BulkRenameOptions::CaseStyle::capitalized:
                renamed = capitalized(subject);
                break;
            }
            break;
        }

        if (keepExtension && !parts.ext.isEmpty())
            return QString(renamed + u'.' + parts.ext);
        return renamed;
    }

private:
    BulkRenameOptions m_options;
    std::optional<Pattern> m_pattern;
    bool m_invalid = false;
};

// The path of a file URL without a trailing "/" (a folder's URL may carry one).
QString itemPath(const QUrl &url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString folderPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

namespace BulkRename
{

NewNameResult newName(const QString &name, bool isDirectory, qint64 index,
                      const BulkRenameOptions &options)
{
    return Rule(options).apply(name, isDirectory, index);
}

QList<BulkRenamePreview> preview(const QList<Item> &items, const BulkRenameOptions &options,
                                 const OtherNames &otherNames, const Stopped &stopped)
{
    constexpr qsizetype stopCheck = 256; // items between two questions to `stopped`
    const auto stopping = [&stopped](qsizetype i) {
        return stopped && i % stopCheck == 0 && stopped();
    };
    static const QString invalidPattern = QStringLiteral("正規表現が正しくありません。");
    static const QString sameAsListed = QStringLiteral("ほかの項目と同じ名前になります。");
    static const QString alreadyPresent = QStringLiteral("同じ名前の項目がすでにあります。");

    const Rule rule(options);
    QList<BulkRenamePreview> previews;
    QStringList folders; // per preview: the path of its item's folder
    previews.reserve(items.size());
    folders.reserve(items.size());

    for (qsizetype i = 0; i < items.size(); ++i) {
        if (stopping(i))
            return previews;
        const Item &item = items.at(i);
        const QString path = itemPath(item.url);
        BulkRenamePreview row;
        row.url = item.url;
        row.oldName = lastComponent(path);
        const NewNameResult result = rule.apply(row.oldName, item.isDirectory, i);
        if (const QString *name = std::get_if<QString>(&result)) {
            row.newName = *name;
            row.problem = FileNaming::validationError(*name);
        } else {
            row.newName = row.oldName;
            row.problem = invalidPattern;
        }
        previews.append(row);
        folders.append(folderPath(path));
    }

    // Every item takes part in the count, also those with a problem and those that keep their name:
    // an unchanged item still holds its name in the folder.
    QHash<QString, int> counts;
    QStringList keys;
    keys.reserve(previews.size());
    for (qsizetype i = 0; i < previews.size(); ++i) {
        keys.append(QString(folders.at(i) + u'/' + clashKey(previews.at(i).newName)));
        ++counts[keys.last()];
    }

    QHash<QString, QSet<QString>> present; // folder path -> lower-cased other names
    for (qsizetype i = 0; i < previews.size(); ++i) {
        if (stopping(i))
            return previews;
        BulkRenamePreview &row = previews[i];
        if (row.problem)
            continue;
        if (nfc(row.newName) == nfc(row.oldName))
            continue;
        if (counts.value(keys.at(i)) > 1) {
            row.problem = sameAsListed;
            continue;
        }
        const QString &folder = folders.at(i);
        auto known = present.find(folder);
        if (known == present.end()) {
            QSet<QString> names;
            if (otherNames) {
                const QSet<QString> listed = otherNames(QUrl::fromLocalFile(folder));
                for (const QString &name : listed)
                    names.insert(clashKey(name));
            }
            known = present.insert(folder, names);
        }
        if (known->contains(clashKey(row.newName)))
            row.problem = alreadyPresent;
    }
    return previews;
}

} // namespace BulkRename
