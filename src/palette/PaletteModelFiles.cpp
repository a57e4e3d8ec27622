// The file system around the current folder: its entries in the mixed mode, every item below it
// after "@" (through the file index), and typed paths after "/" or "~".

#include "PaletteModel.h"
#include "RankedHits.h"

#include "model/FileEntry.h"
#include "model/FuzzyMatcher.h"
#include "model/PathCompletion.h"
#include "model/Preferences.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"

#include <QSet>

#include <algorithm>

namespace
{
// Never listed, never entered: version-control data, dependency caches, build products.
const QSet<QString> &skippedNames()
{
    // Names are compared whole and case-sensitively, and a plain file with one of them is skipped
    // as well.
    static const QSet<QString> names{".git", "node_modules", ".build", "DerivedData", "Pods",
                                     ".venv"};
    return names;
}

// The root already ends in a slash: "/" and "etc" give "/etc", where plain joining would give
// "//etc".
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

// A link to a folder counts as a folder; an item without a status does not.
bool isFolderOrLinkToOne(const std::optional<FileSystem::ItemStatus> &status)
{
    return status && (status->isDirectory || status->targetIsDirectory);
}

// lstat for the item, and for a link whether its target exists (a dangling link names nothing).
std::optional<FileSystem::ItemStatus> existingItem(const QString &path)
{
    std::optional<FileSystem::ItemStatus> status = FileSystem::status(path);
    if (status && status->isSymbolicLink && !FileSystem::canonicalPath(path))
        return std::nullopt;
    return status;
}

// Appends each folder followed at once by its contents. relativeBase is empty at the top and ends
// in a slash below it, so "src/" and "a.cpp" give "src/a.cpp". All levels share one list, which
// makes limit a cap on the whole tree.
void indexFolder(const QString &folder, const QString &relativeBase, bool includeHidden,
                 qsizetype limit, QList<PaletteModel::IndexedFile> &into)
{
    QList<FileSystem::ListedItem> listed;
    try {
        listed = FileSystem::list(folder);
    } catch (const FileError &) {
        return; // an unreadable folder is skipped; the rest goes on
    }
    for (const FileSystem::ListedItem &item : std::as_const(listed)) {
        // Checked before each item, so when a nested call fills the list, the callers above it
        // stop at their next item.
        if (into.size() >= limit)
            return;
        if (skippedNames().contains(item.name))
            continue;
        // A hidden folder skipped here takes its whole subtree with it, as the recursion below is
        // not reached.
        if (!includeHidden && item.name.startsWith(u'.'))
            continue;
        const QString path = joined(folder, item.name);
        const QString relative = relativeBase + item.name;
        PaletteModel::IndexedFile file;
        file.path = path;
        file.relativePath = FileSystem::displayName(relative);
        const QString shownName = FileSystem::displayName(item.name);
        // Counted back from the end of the shown path, since displayName may change the length of
        // the folder part. For "src/a.cpp" this is 9 - 5 = 4.
        file.nameStart = file.relativePath.size() - shownName.size();
        file.isDirectory = isFolderOrLinkToOne(item.status);
        into.append(file);
        // Depth first; links are listed but never followed, so a loop cannot trap the index.
        if (item.status && item.status->isDirectory && !item.status->isSymbolicLink)
            indexFolder(path, relative + u'/', includeHidden, limit, into);
    }
}

} // namespace

PaletteItem PaletteModel::fileItem(const QString &path, bool isDirectory) const
{
    const QString standardized = Text::standardizedPath(path);
    const qsizetype slash = standardized.lastIndexOf(u'/');
    PaletteItem item;
    // The id uses the standardized path, so spellings that standardize alike share one id; the url
    // keeps the path as given.
    item.id = QStringLiteral("file:") + standardized;
    // This system has no application packages: every folder is a folder.
    item.kind = isDirectory ? PaletteItem::Kind::folder : PaletteItem::Kind::file;
    item.url = QUrl::fromLocalFile(path);
    item.title = FileSystem::displayName(standardized.mid(slash + 1));
    // For "/etc/hosts" the slash is at 4, giving "hosts" in "/etc". A slash at 0 means an item
    // directly in the root, where left(0) would be empty.
    item.subtitle = FileSystem::displayName(
        homeAbbreviated(slash > 0 ? standardized.left(slash) : QStringLiteral("/")));
    item.iconKind = isDirectory ? PaletteItem::IconKind::folder : PaletteItem::IconKind::file;
    item.icon = path;
    return item;
}

// childItems uses one index for these candidates and for m_currentChildren, so the order must be
// kept and no entry left out.
QList<FuzzyMatcher::Candidate> PaletteModel::prepareChildren(const QList<FileEntry> &children)
{
    QList<FuzzyMatcher::Candidate> prepared;
    prepared.reserve(children.size());
    for (const FileEntry &entry : children)
        prepared.append(FuzzyMatcher::Candidate(FileSystem::displayName(entry.name)));
    return prepared;
}

// Works in two passes: the search gathers light hits (score, index, positions), and full items are
// built only for those left after keepBest.
QList<PaletteItem> PaletteModel::childItems(const FuzzyMatcher::Query &q)
{
    QList<RankedHit> ranked;
    m_examinedCandidates += m_childSearch.run(q, m_preparedChildren.size(), [&](qsizetype i) {
        std::optional<FuzzyMatch> match = FuzzyMatcher::match(q, m_preparedChildren.at(i));
        if (!match)
            return false;
        // The same 10 is added to each hit, so the order among the entries stays as matched; it
        // only lifts them against items scored elsewhere.
        ranked.append(RankedHit{double(match->score + 10), i, std::move(match->positions)});
        return true;
    });
    keepBest(ranked, maximumItems);
    QList<PaletteItem> list;
    for (RankedHit &hit : ranked) {
        const FileEntry &entry = m_currentChildren.at(hit.index);
        PaletteItem item = entry.isFolder ? folderItem(entry.url, QStringLiteral("このフォルダ"))
                                          : fileItem(entry.url.toLocalFile(), false);
        item.highlights = std::move(hit.highlights);
        item.score = hit.score;
        list.append(std::move(item));
    }
    return list;
}

// Uses no state of the model, which lets buildFileIndex call it on a pool thread. A limit of zero
// or less gives an empty index without reading the folder.
QList<PaletteModel::IndexedFile> PaletteModel::indexFiles(const QString &folderPath,
                                                          bool includeHidden, qsizetype limit)
{
    QList<IndexedFile> index;
    if (limit > 0)
        indexFolder(folderPath, QString(), includeHidden, limit, index);
    return index;
}

void PaletteModel::startIndexingFiles()
{
    if (m_isIndexingFiles)
        return;
    // Set before the task starts: buildFileIndex may finish before it returns and clear the flag
    // itself, and setting it afterwards would block later indexing.
    setIsIndexingFiles(true);
    buildFileIndex();
}

QList<PaletteModel::PreparedFile> PaletteModel::prepareFiles(const QList<IndexedFile> &index)
{
    QList<PreparedFile> prepared;
    prepared.reserve(index.size());
    for (const IndexedFile &file : index) {
        PreparedFile texts{FuzzyMatcher::Candidate(file.relativePath),
                           FuzzyMatcher::Candidate(file.relativePath.mid(file.nameStart)), 0};
        // Taken from the candidates' sizes rather than from nameStart, which counts UTF-16 units,
        // while highlights count user-perceived characters.
        texts.nameShift = texts.relativePath.size() - texts.name.size();
        prepared.append(std::move(texts));
    }
    return prepared;
}

// Walks the folder on a pool thread, then installs the result. The folder and the hidden-files
// setting are read beforehand and copied into the lambda, so the worker never touches the model.
QCoro::Task<> PaletteModel::buildFileIndex()
{
    // The model can be destroyed while the task is suspended, so no member may be used after
    // co_await until this guard has been checked.
    QPointer<PaletteModel> self(this);
    const QString folder = m_currentFolder.toLocalFile();
    const bool includeHidden = Preferences::showHiddenFiles();
    auto indexing = ThreadPools::run(ThreadPools::userInitiated(), [folder, includeHidden] {
        QList<IndexedFile> index = indexFiles(folder, includeHidden, fileIndexLimit);
        QList<PreparedFile> prepared = prepareFiles(index);
        return std::pair(std::move(index), std::move(prepared));
    });
    auto [index, prepared] = co_await indexing;
    if (!self)
        co_return;
    // Index and match texts are replaced together because fileItems addresses both with one
    // number; the search has run over the old list and must start afresh.
    m_fileIndex = std::move(index);
    m_preparedFiles = std::move(prepared);
    m_fileSearch.reset();
    setIsIndexingFiles(false);
    // Runs the waiting query again, so the results appear without another keystroke.
    if (PaletteModes::detect(m_query) == PaletteMode::files)
        search(Highlight::sameItem);
}

// Scores each file by its path and by its name, and takes score and highlights from the better
// reading. Without an index it starts one and returns nothing unless that finishes at once.
QList<PaletteItem> PaletteModel::fileItems(const FuzzyMatcher::Query &q)
{
    if (!m_fileIndex) {
        startIndexingFiles();
        // A small folder's index can be done before the task first suspends; then this search
        // must use it rather than replace the results the finished index just produced.
        if (!m_fileIndex)
            return {};
    }
    const QList<IndexedFile> &index = *m_fileIndex;
    QList<RankedHit> ranked;
    m_examinedCandidates += m_fileSearch.run(q, m_preparedFiles.size(), [&](qsizetype i) {
        const PreparedFile &file = m_preparedFiles.at(i);
        std::optional<FuzzyMatch> byPath = FuzzyMatcher::match(q, file.relativePath);
        if (!byPath)
            return false; // the name is part of the path: it cannot match alone
        std::optional<FuzzyMatch> byName = FuzzyMatcher::match(q, file.name);
        // A name match gains 15 and wins unless the path reaches that sum: with a name score of
        // 50, a path score of 60 loses to 65, while 65 keeps the path reading.
        if (byName && byPath->score < byName->score + 15) {
            // The name's positions start at the name, but the title is the whole relative path:
            // behind "src/", position 0 becomes 4.
            for (qsizetype &position : byName->positions)
                position += file.nameShift;
            ranked.append(RankedHit{double(byName->score + 15), i, std::move(byName->positions)});
        } else {
            ranked.append(RankedHit{double(byPath->score), i, std::move(byPath->positions)});
        }
        return true;
    });
    keepBest(ranked, maximumItems);
    QList<PaletteItem> list;
    for (RankedHit &hit : ranked) {
        const IndexedFile &file = index.at(hit.index);
        PaletteItem item = fileItem(file.path, file.isDirectory);
        // Replaces the bare name set by fileItem, as the highlights are positions in the relative
        // path.
        item.title = file.relativePath;
        item.highlights = std::move(hit.highlights);
        item.score = hit.score;
        list.append(std::move(item));
    }
    return list;
}

// Answers in two independent parts: the item the text names, if it exists, and the subfolders that
// could continue it. "/usr/lo" is split into the folder "/usr/" and the prefix "lo". It works from
// its arguments alone, so lookUpPath can run it on a pool thread.
PaletteModel::PathListing PaletteModel::listPath(const QString &typed, const QString &currentFolder,
                                                 const QString &home)
{
    PathListing listing;
    const QUrl base = QUrl::fromLocalFile(currentFolder);
    const QString target = typed.trimmed();
    if (!target.isEmpty()) {
        // Typed as names are shown: PathCompletion reads the escapes.
        const QString path = Text::standardizedPath(PathCompletion::expand(target, base, home));
        if (const std::optional<FileSystem::ItemStatus> status = existingItem(path)) {
            listing.targetPath = path;
            listing.targetIsDirectory = isFolderOrLinkToOne(status);
        }
    }

    const qsizetype slash = typed.lastIndexOf(u'/');
    QString folderText;
    QString prefix;
    if (slash >= 0) {
        folderText = typed.left(slash + 1);
        prefix = typed.mid(slash + 1);
    } else if (typed == u'~') {
        // A lone "~" lists the home folder. Other text without a slash leaves both folder text and
        // prefix empty.
        folderText = QStringLiteral("~/");
    }
    const QString folder = PathCompletion::expand(folderText, base, home);
    QList<FileSystem::ListedItem> entries;
    try {
        entries = FileSystem::list(folder);
    } catch (const FileError &) {
        // A folder that cannot be read costs only the completions; a target found above is still
        // returned.
        return listing;
    }
    // Here the typed dot decides about hidden folders, not the preference that the file index
    // follows.
    const bool includeHidden = prefix.startsWith(u'.');
    const QString lowerPrefix = prefix.toLower();
    QStringList names;
    for (const FileSystem::ListedItem &entry : std::as_const(entries)) {
        if (!includeHidden && entry.name.startsWith(u'.'))
            continue;
        if (!isFolderOrLinkToOne(entry.status))
            continue;
        // Compared as shown and without regard to case; an empty prefix, as after a final slash,
        // admits each folder. The raw name is kept because pathItems builds the real path from it.
        if (FileSystem::displayName(entry.name).toLower().startsWith(lowerPrefix))
            names.append(entry.name);
    }
    // Sorted before the cut below, so the limit drops the names that come last.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return Text::localizedStandardCompare(a, b) < 0;
    });
    if (names.size() > pathCompletionLimit)
        names.resize(pathCompletionLimit);
    listing.folderNames = names;
    return listing;
}

void PaletteModel::startPathSearch(const QString &typed)
{
    // Each search takes a new number before its task starts, so an earlier lookup still under way
    // no longer matches when it returns.
    m_pendingPathSearch = ++m_pathGeneration;
    lookUpPath(typed, m_pendingPathSearch);
}

// typed is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> PaletteModel::lookUpPath(QString typed, quint64 generation)
{
    QPointer<PaletteModel> self(this);
    const QString folder = m_currentFolder.toLocalFile();
    const QString home = m_home;
    auto listing = ThreadPools::run(ThreadPools::userInitiated(), [typed, folder, home] {
        return listPath(typed, folder, home);
    });
    const PathListing listed = co_await listing;
    // A newer query (or another mode) has taken over: this answer is stale.
    if (!self || m_pendingPathSearch != generation)
        co_return;
    // Cleared before the items are set and the signal is sent, so code reacting to either finds no
    // lookup pending.
    m_pendingPathSearch = 0;
    setItems(pathItems(typed, listed), Highlight::firstRow);
    Q_EMIT searchSettled();
}

QList<PaletteItem> PaletteModel::pathItems(const QString &typed, const PathListing &listing) const
{
    QList<PaletteItem> list;
    if (listing.targetPath) {
        const QString path = *listing.targetPath;
        const QUrl url = QUrl::fromLocalFile(path);
        PaletteItem item = listing.targetIsDirectory ? folderItem(url, QStringLiteral("移動"))
                                                     : fileItem(path, false);
        // The prefix keeps this row's id apart from the "file:" id of the same path.
        item.id = QStringLiteral("path:") + path;
        item.kind = PaletteItem::Kind::path;
        item.url = url;
        item.title = FileSystem::displayName(homeAbbreviated(path));
        list.append(std::move(item));
    }
    // The same split as in listPath. The two must agree, or the listed names would be joined to
    // the wrong folder.
    const qsizetype slash = typed.lastIndexOf(u'/');
    const QString folderText = slash >= 0 ? typed.left(slash + 1)
        : typed == u'~'                   ? QStringLiteral("~/")
                                          : QString();
    const QString folder =
        PathCompletion::expand(folderText, QUrl::fromLocalFile(m_currentFolder.toLocalFile()), m_home);
    for (const QString &name : listing.folderNames) {
        const QString path = Text::standardizedPath(joined(folder, name));
        // "/usr/local" both names a folder and completes to it; the second row is dropped.
        if (listing.targetPath && path == *listing.targetPath)
            continue;
        PaletteItem item = folderItem(QUrl::fromLocalFile(path), QString());
        item.kind = PaletteItem::Kind::path;
        // Keeps the typed text up to its last slash: for "/usr/lo", the folder "local" is shown as
        // "/usr/local/".
        item.title = folderText + FileSystem::displayName(name) + u'/';
        list.append(std::move(item));
    }
    return list;
}
