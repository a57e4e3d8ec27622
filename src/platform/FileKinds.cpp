#include "FileKinds.h"

#include "StoredFile.h"

#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QXmlStreamReader>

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
            const StoredFile::Reading reading =
                StoredFile::read(path, FileKinds::databaseFileSizeLimit);
            if (!reading.isRead())
                continue;
            table.loaded = true;
            for (const QByteArray &bytes : reading.bytes.split('\n')) {
                const QString line = QString::fromUtf8(bytes).trimmed();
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

// Descriptions of the types that the shared MIME database (shared-mime-info 2.2) describes in
// English alone, worded as the database words its Japanese ones.
const QHash<QString, QString> &ownJapaneseComments()
{
    static const QHash<QString, QString> comments = {
        {QStringLiteral("application/ovf"), QStringLiteral("OVF ディスクイメージ")},
        {QStringLiteral("application/schema+json"), QStringLiteral("JSON スキーマ")},
        {QStringLiteral("application/sparql-query"), QStringLiteral("SPARQL クエリ")},
        {QStringLiteral("application/sparql-results+xml"), QStringLiteral("SPARQL クエリ結果")},
        {QStringLiteral("application/toml"), QStringLiteral("TOML ドキュメント")},
        {QStringLiteral("application/vnd.apple.mpegurl"), QStringLiteral("メディアプレイリスト")},
        {QStringLiteral("application/vnd.apple.numbers"),
         QStringLiteral("Apple Numbers スプレッドシート")},
        {QStringLiteral("application/vnd.apple.pages"), QStringLiteral("Apple Pages ドキュメント")},
        {QStringLiteral("application/vnd.apple.pkpass"), QStringLiteral("Apple Wallet パス")},
        {QStringLiteral("application/vnd.comicbook+zip"),
         QStringLiteral("コミックブックアーカイブ (zip コンテナー)")},
        {QStringLiteral("application/vnd.comicbook-rar"),
         QStringLiteral("コミックブックアーカイブ (rar コンテナー)")},
        {QStringLiteral("application/x-asar"), QStringLiteral("Electron アーカイブ (ASAR)")},
        {QStringLiteral("application/x-bcpio"), QStringLiteral("BCPIO アーカイブ")},
        {QStringLiteral("application/x-cb7"), QStringLiteral("コミックブックアーカイブ (7z コンテナー)")},
        {QStringLiteral("application/x-cbt"), QStringLiteral("コミックブックアーカイブ (tar コンテナー)")},
        {QStringLiteral("application/x-desktop"), QStringLiteral("デスクトップエントリ")},
        {QStringLiteral("application/x-gdscript"), QStringLiteral("GDScript スクリプト")},
        {QStringLiteral("application/x-godot-project"), QStringLiteral("Godot Engine プロジェクト")},
        {QStringLiteral("application/x-godot-resource"), QStringLiteral("Godot Engine リソース")},
        {QStringLiteral("application/x-godot-scene"), QStringLiteral("Godot Engine シーン")},
        {QStringLiteral("application/x-godot-shader"), QStringLiteral("Godot Engine シェーダー")},
        {QStringLiteral("application/x-openzim"), QStringLiteral("OpenZIM ファイル")},
        {QStringLiteral("application/x-qed-disk"), QStringLiteral("QEMU QED ディスクイメージ")},
        {QStringLiteral("application/x-troff-man"), QStringLiteral("マニュアルページ")},
        {QStringLiteral("application/x-vdi-disk"), QStringLiteral("VDI ディスクイメージ")},
        {QStringLiteral("application/x-vhd-disk"), QStringLiteral("VHD ディスクイメージ")},
        {QStringLiteral("application/x-vhdx-disk"), QStringLiteral("VHDX ディスクイメージ")},
        {QStringLiteral("application/x-vmdk-disk"), QStringLiteral("VMDK ディスクイメージ")},
        {QStringLiteral("audio/mobile-xmf"), QStringLiteral("Mobile XMF オーディオ")},
        {QStringLiteral("audio/vnd.dts.hd"), QStringLiteral("DTS-HD オーディオ")},
        {QStringLiteral("audio/x-dff"), QStringLiteral("DSDIFF オーディオ")},
        {QStringLiteral("audio/x-dsf"), QStringLiteral("DSF オーディオ")},
        {QStringLiteral("audio/x-mpegurl"), QStringLiteral("メディアプレイリスト")},
        {QStringLiteral("image/avif"), QStringLiteral("AVIF 画像")},
        {QStringLiteral("image/jxl"), QStringLiteral("JPEG XL 画像")},
        {QStringLiteral("image/x-canon-cr3"), QStringLiteral("Canon CR3 raw 画像")},
        {QStringLiteral("image/x-nikon-nrw"), QStringLiteral("Nikon NRW raw 画像")},
        {QStringLiteral("model/3mf"), QStringLiteral("3MF ドキュメント")},
        {QStringLiteral("model/gltf+json"), QStringLiteral("glTF モデル")},
        {QStringLiteral("model/gltf-binary"), QStringLiteral("glTF モデル")},
        {QStringLiteral("model/mtl"), QStringLiteral("OBJ 3D モデルマテリアルライブラリ")},
        {QStringLiteral("model/obj"), QStringLiteral("OBJ 3D モデル")},
        {QStringLiteral("text/org"), QStringLiteral("Org-mode ファイル")},
        {QStringLiteral("text/x-crystal"), QStringLiteral("Crystal ソースコード")},
        {QStringLiteral("text/x-dart"), QStringLiteral("Dart ソースコード")},
        {QStringLiteral("text/x-elixir"), QStringLiteral("Elixir ソースコード")},
        {QStringLiteral("text/x-gcode-gx"), QStringLiteral("G-code 拡張ファイル")},
        {QStringLiteral("text/x-gradle"), QStringLiteral("Gradle スクリプト")},
        {QStringLiteral("text/x-mpl2"), QStringLiteral("MPlayer2 字幕")},
        {QStringLiteral("text/x-objc++src"), QStringLiteral("Objective-C++ ソースコード")},
        {QStringLiteral("video/vnd.mpegurl"), QStringLiteral("動画プレイリスト")},
        {QStringLiteral("video/vnd.radgamettools.bink"), QStringLiteral("Bink 動画")},
        {QStringLiteral("video/vnd.radgamettools.smacker"), QStringLiteral("Smacker 動画")},
    };
    return comments;
}

// Whether the shared MIME database has a description of the type in the language. Its
// per-type files (mime/<media>/<subtype>.xml, lower-cased, written by update-mime-database) hold
// every language the type is described in; QMimeType tells only the one it chose, and falls back
// to English without saying so.
bool databaseDescribes(const QString &mimeType, const QString &language)
{
    const QStringList files = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation,
        QStringLiteral("mime/") + mimeType.toLower() + QStringLiteral(".xml"));
    for (const QString &path : files) {
        const StoredFile::Reading reading =
            StoredFile::read(path, FileKinds::databaseFileSizeLimit);
        if (!reading.isRead())
            continue;
        QXmlStreamReader xml(reading.bytes);
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("mime-type"))
                continue; // its children are read next
            if (xml.name() == QLatin1String("comment")
                && xml.attributes().value(QLatin1String("xml:lang")) == language)
                return true;
            xml.skipCurrentElement();
        }
    }
    return false;
}

// A description in the default locale's language. The database's own where it has one; for
// Japanese, where it has none, ours, else that of the nearest type it derives from (a type that
// another package added, described in English alone), else a word for its kind of media.
QString localizedComment(const QMimeDatabase &database, const QString &mimeType)
{
    const QMimeType type = database.mimeTypeForName(mimeType);
    const QLocale locale;
    if (locale.language() != QLocale::Japanese)
        return type.comment();
    if (!type.isValid())
        return type.comment();
    const QString name = type.name();
    if (databaseDescribes(name, QStringLiteral("ja")))
        return type.comment();
    const auto own = ownJapaneseComments().constFind(name);
    if (own != ownJapaneseComments().constEnd())
        return *own;
    const QString media = name.section(u'/', 0, 0);
    static const QHash<QString, QString> mediaWords = {
        {QStringLiteral("image"), QStringLiteral("画像")},
        {QStringLiteral("audio"), QStringLiteral("オーディオ")},
        {QStringLiteral("video"), QStringLiteral("動画")},
        {QStringLiteral("model"), QStringLiteral("3D モデル")},
        {QStringLiteral("font"), QStringLiteral("フォント")},
    };
    const QStringList ancestors = type.allAncestors();
    for (const QString &ancestor : ancestors) {
        // Every type derives from the unknown kind in the end; a medium says more.
        if (ancestor == QLatin1String("application/octet-stream") && mediaWords.contains(media))
            break;
        if (databaseDescribes(ancestor, QStringLiteral("ja")))
            return database.mimeTypeForName(ancestor).comment();
        if (ownJapaneseComments().contains(ancestor))
            return ownJapaneseComments().value(ancestor);
    }
    if (mediaWords.contains(media))
        return mediaWords.value(media);
    return database.mimeTypeForName(QStringLiteral("application/octet-stream")).comment();
}

QString sharedCommentFor(const QString &mimeType)
{
    static QMutex mutex;
    static QHash<QString, QString> comments;
    QMutexLocker lock(&mutex);
    auto it = comments.constFind(mimeType);
    if (it != comments.constEnd())
        return *it;
    const QString comment = localizedComment(QMimeDatabase(), mimeType);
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
