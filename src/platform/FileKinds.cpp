#include "FileKinds.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <fnmatch.h>

#include <mutex>
#include <vector>

namespace
{

struct Glob
{
    int weight = 50;
    QString mimeType;
    QString pattern; // lower-cased unless caseSensitive
    QByteArray patternUtf8;
    bool caseSensitive = false;
    QString requiredText; // a literal run every match contains (cheap pre-test)
    // Whether a name with a dot matches exactly when the part from its first dot does, so that
    // the answer can be shared by every name with that part.
    bool tailOnly = false;
};

struct GlobTable
{
    // "*.ext" patterns keyed by ".ext", and whole-name literals; both may hold several globs.
    QHash<QString, std::vector<Glob>> suffixes;
    QHash<QString, std::vector<Glob>> literals;
    std::vector<Glob> others;
    bool loaded = false;
};

bool hasWildcard(const QString &text)
{
    return text.contains(u'*') || text.contains(u'?') || text.contains(u'[');
}

QString longestLiteralRun(const QString &pattern)
{
    QString best, run;
    bool inClass = false;
    for (const QChar c : pattern) {
        if (inClass) {
            if (c == u']')
                inClass = false;
            continue;
        }
        if (c == u'*' || c == u'?' || c == u'[') {
            if (run.size() > best.size())
                best = run;
            run.clear();
            inClass = c == u'[';
            continue;
        }
        run.append(c);
    }
    return run.size() > best.size() ? run : best;
}

void addGlob(GlobTable &table, Glob glob)
{
    if (!glob.caseSensitive)
        glob.pattern = glob.pattern.toLower();
    const QString &p = glob.pattern;
    if (p.startsWith(QLatin1String("*.")) && !hasWildcard(p.mid(1))) {
        table.suffixes[p.mid(1)].push_back(glob);
    } else if (!hasWildcard(p)) {
        table.literals[p].push_back(glob);
    } else {
        glob.patternUtf8 = p.toUtf8();
        glob.requiredText = longestLiteralRun(p);
        // "*.x…": the dot the pattern needs is at or after the name's first dot. "*x" with plain
        // characters and no dot: the name's end, which lies after its first dot.
        const QString rest = p.mid(1);
        glob.tailOnly = p.startsWith(QLatin1String("*."))
                        || (p.startsWith(u'*') && !hasWildcard(rest) && !rest.contains(u'.'));
        table.others.push_back(glob);
    }
}

const GlobTable &globTable()
{
    // Never destroyed: a listing still running on a pool when the process exits may be reading
    // it while the static destructors run.
    static GlobTable &table = *new GlobTable;
    static std::once_flag once;
    std::call_once(once, [] {
        // Earlier data folders take precedence: a pattern seen once is not added again.
        QSet<QString> seen;
        const QStringList files =
            QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime/globs2"));
        for (const QString &path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            table.loaded = true;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (line.isEmpty() || line.startsWith(u'#'))
                    continue;
                const QStringList fields = line.split(u':');
                if (fields.size() < 3)
                    continue;
                Glob glob;
                glob.weight = fields.at(0).toInt();
                glob.mimeType = fields.at(1);
                glob.pattern = fields.at(2);
                glob.caseSensitive = fields.size() > 3 && fields.at(3).split(u',').contains(QLatin1String("cs"));
                if (glob.mimeType == QLatin1String("__NOGLOBS__"))
                    continue;
                const QString identity = glob.mimeType + u':' + glob.pattern;
                if (seen.contains(identity))
                    continue;
                seen.insert(identity);
                addGlob(table, glob);
            }
        }
    });
    return table;
}

struct Best
{
    const Glob *glob = nullptr;

    void consider(const Glob &candidate)
    {
        if (!glob || candidate.weight > glob->weight
            || (candidate.weight == glob->weight && candidate.pattern.size() > glob->pattern.size()))
            glob = &candidate;
    }
};

void considerAll(Best &best, const std::vector<Glob> &globs, bool caseSensitiveKey)
{
    for (const Glob &glob : globs) {
        if (glob.caseSensitive == caseSensitiveKey)
            best.consider(glob);
    }
}

QString sharedCommentFor(const QString &mimeType)
{
    static QMutex mutex;
    static QHash<QString, QString> comments;
    QMutexLocker lock(&mutex);
    auto it = comments.constFind(mimeType);
    if (it != comments.constEnd())
        return *it;
    const QString comment = QMimeDatabase().mimeTypeForName(mimeType).comment();
    comments.insert(mimeType, comment);
    return comment;
}

// Each thread keeps its own copies, made from the shared table once per type: a folder read asks
// for a comment per name from every pool thread, and one lock (or one text whose reference count
// every thread bumps) would make them take turns. The few types a machine knows keep it small.
QString commentFor(const QString &mimeType)
{
    static thread_local QHash<QString, QString> comments;
    auto it = comments.constFind(mimeType);
    if (it == comments.constEnd()) {
        const QString shared = sharedCommentFor(mimeType);
        // A deep copy, with the thread's own reference count.
        it = comments.insert(mimeType, shared.isEmpty() ? shared
                                                        : QString(shared.constData(), shared.size()));
    }
    return *it;
}

struct Match
{
    QString mimeType;
    QString kind;
};

// Per thread, so that folder reads on several pool threads share no lock. Bounded: a folder of
// names with unique extensions must not grow it without end.
struct TailCache
{
    static constexpr qsizetype limit = 4096;
    QHash<QString, Match> matches;
};

TailCache &tailCache()
{
    static thread_local TailCache cache;
    return cache;
}

// The best glob for `name`. With `tailOnly`, `name` is the part of a name from its first dot, and
// only the rules that cannot see what comes before that dot are weighed.
QString bestMimeType(const GlobTable &table, const QString &name, bool tailOnly)
{
    const QString lower = name.toLower();
    Best best;

    for (const QString *key : {&name, &lower}) {
        const bool caseSensitive = key == &name;
        if (!tailOnly) {
            const auto literal = table.literals.constFind(*key);
            if (literal != table.literals.constEnd())
                considerAll(best, *literal, caseSensitive);
        }
        for (qsizetype dot = key->indexOf(u'.'); dot >= 0; dot = key->indexOf(u'.', dot + 1)) {
            const auto suffix = table.suffixes.constFind(key->mid(dot));
            if (suffix != table.suffixes.constEnd())
                considerAll(best, *suffix, caseSensitive);
        }
    }

    if (!table.others.empty()) {
        QByteArray nameUtf8, lowerUtf8;
        for (const Glob &glob : table.others) {
            if (tailOnly && !glob.tailOnly)
                continue;
            const QString &subject = glob.caseSensitive ? name : lower;
            if (!subject.contains(glob.requiredText))
                continue;
            if (best.glob && (glob.weight < best.glob->weight))
                continue;
            QByteArray &bytes = glob.caseSensitive ? nameUtf8 : lowerUtf8;
            if (bytes.isEmpty())
                bytes = subject.toUtf8();
            if (fnmatch(glob.patternUtf8.constData(), bytes.constData(), 0) == 0)
                best.consider(glob);
        }
    }
    return best.glob ? best.glob->mimeType : QStringLiteral("application/octet-stream");
}

// Whether a rule that sees the part before the first dot could match: a whole-name literal or a
// pattern such as "makefile.*". The pattern pre-test is a necessary condition, so a false "yes"
// only costs the full match.
bool headMayMatter(const GlobTable &table, const QString &name, const QString &lower)
{
    if (table.literals.contains(name) || table.literals.contains(lower))
        return true;
    for (const Glob &glob : table.others) {
        if (!glob.tailOnly && (glob.caseSensitive ? name : lower).contains(glob.requiredText))
            return true;
    }
    return false;
}

Match matchFor(const QString &name)
{
    const GlobTable &table = globTable();
    if (!table.loaded) {
        const QString type =
            QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
        return {type, commentFor(type)};
    }
    const qsizetype dot = name.indexOf(u'.');
    if (dot < 0 || headMayMatter(table, name, name.toLower())) {
        const QString type = bestMimeType(table, name, false);
        return {type, commentFor(type)};
    }
    const QString tail = name.mid(dot);
    TailCache &cache = tailCache();
    const auto cached = cache.matches.constFind(tail);
    if (cached != cache.matches.constEnd())
        return *cached;
    const QString type = bestMimeType(table, tail, true);
    const Match match{type, commentFor(type)};
    if (cache.matches.size() >= TailCache::limit)
        cache.matches.clear();
    cache.matches.insert(tail, match);
    return match;
}

} // namespace

namespace FileKinds
{

QString mimeTypeForFileName(const QString &name)
{
    return matchFor(name).mimeType;
}

QString kindForFileName(const QString &name)
{
    return matchFor(name).kind;
}

QString kindForFolder()
{
    return commentFor(QStringLiteral("inode/directory"));
}

} // namespace FileKinds
