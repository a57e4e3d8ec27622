#include "Text.h"

#include <QDir>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <unicode/ucol.h>

#include <memory>

namespace
{

QByteArray collationLocaleName()
{
    // The user's own locale, not the default one: the interface is Japanese for everybody, but
    // names keep the order the user's locale gives them.
    const QLocale locale = QLocale::system();
    // The C/POSIX locale has no real collation (it compares code points).
    if (locale.language() == QLocale::C)
        return QByteArrayLiteral("en_US");
    return locale.name().toLatin1();
}

struct CollatorCloser
{
    void operator()(UCollator *collator) const { ucol_close(collator); }
};

// One ICU collator per thread (collators are not thread-safe). Qt reads the system locale once per
// process, so its name is taken once too: building a QLocale for each comparison of a
// million-name sort cost more than the comparisons themselves.
UCollator *collator()
{
    thread_local std::unique_ptr<UCollator, CollatorCloser> instance;
    if (!instance) {
        static const QByteArray name = collationLocaleName();
        UErrorCode status = U_ZERO_ERROR;
        UCollator *made = ucol_open(name.constData(), &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            made = ucol_open("en_US", &status);
        }
        // Case-insensitive (secondary strength keeps accents apart), digits by numeric value.
        ucol_setStrength(made, UCOL_SECONDARY);
        ucol_setAttribute(made, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        instance.reset(made);
    }
    return instance.get();
}

// Whether the path is already in its standardized form: absolute, without empty, "." or ".."
// segments and without a trailing "/". Most stored paths are; they skip the clean-up.
bool isStandardized(const QString &path)
{
    const QChar *p = path.constData();
    const qsizetype n = path.size();
    if (n == 0 || p[0] != u'/')
        return false;
    if (n == 1)
        return true;
    qsizetype start = 1;
    for (qsizetype i = 1; i <= n; ++i) {
        if (i < n && p[i] != u'/')
            continue;
        const qsizetype length = i - start;
        if (length == 0 || (length == 1 && p[start] == u'.')
            || (length == 2 && p[start] == u'.' && p[start + 1] == u'.'))
            return false;
        start = i + 1;
    }
    return true;
}

} // namespace

namespace Text
{

QString standardizedPath(const QString &path)
{
    if (path.isEmpty() || isStandardized(path))
        return path;
    QString clean = QDir::cleanPath(path);
    // "/.." and "/../x" stay above the root in cleanPath; the root has no parent.
    while (clean.startsWith(QLatin1String("/.."))
           && (clean.size() == 3 || clean.at(3) == u'/')) {
        clean = clean.mid(3);
        if (clean.isEmpty())
            clean = QStringLiteral("/");
    }
    return clean;
}

QString nfcKey(const QString &path)
{
    return standardizedPath(path).normalized(QString::NormalizationForm_C);
}

int localizedStandardCompare(const QString &a, const QString &b)
{
    const UCollationResult result =
        ucol_strcoll(collator(), reinterpret_cast<const UChar *>(a.utf16()), int32_t(a.size()),
                     reinterpret_cast<const UChar *>(b.utf16()), int32_t(b.size()));
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

QByteArray localizedStandardSortKey(const QString &text)
{
    UCollator *c = collator();
    const auto *chars = reinterpret_cast<const UChar *>(text.utf16());
    QByteArray key(qMax<qsizetype>(32, text.size() * 4), Qt::Uninitialized);
    int32_t length = ucol_getSortKey(c, chars, int32_t(text.size()),
                                     reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    if (length > key.size()) {
        key.resize(length);
        length = ucol_getSortKey(c, chars, int32_t(text.size()),
                                 reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    }
    key.resize(qMax(0, length - 1)); // drop the terminating zero byte
    return key;
}

QStringList graphemes(const QString &text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString homeAbbreviated(const QString &path, const QString &home)
{
    if (path == home)
        return QStringLiteral("~");
    if (!home.isEmpty() && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace Text
