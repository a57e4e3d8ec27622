#include "TagStore.h"

#include "model/FileNode.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NotificationHub.h"
#include "platform/StoredFile.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "tags/TagNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace
{

TagStore *sharedInstance = nullptr;

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedOfBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// toJson() writes the items in path order; the value keeps the same order for its readers.
TagLibrary libraryOf(const QList<Tag> &tags, const QHash<QString, TaggedItem> &itemsByPath)
{
    std::vector<std::pair<QString, const TaggedItem *>> ordered;
    ordered.reserve(itemsByPath.size());
    for (auto it = itemsByPath.cbegin(); it != itemsByPath.cend(); ++it)
        ordered.emplace_back(it.key(), &it.value());
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
        return TagLibrary::codePointLess(a.first, b.first);
    });
    TagLibrary library;
    library.tags = tags;
    library.items.reserve(qsizetype(ordered.size()));
    for (const auto &[key, item] : ordered)
        library.items.append(*item);
    library.manualOrder = true;
    return library;
}

// Runs on the utility pool, on values only. `asideSuffix` is empty unless an unreadable file
// must first be moved aside. Returns the error text, empty on success.
QString writeLibraryFile(const QString &filePath, const QList<Tag> &tags,
                         const QHash<QString, TaggedItem> &itemsByPath, const QString &asideSuffix,
                         bool *setAsideDone, QString *keptAs)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot create the folder %1").arg(folder);

    if (!asideSuffix.isEmpty()) {
        if (FileSystem::itemExists(filePath)) {
            const QString base = filePath + QStringLiteral(".unreadable-") + asideSuffix;
            QString aside = base;
            for (int n = 2; FileSystem::itemExists(aside); ++n)
                aside = base + u'-' + QString::number(n);
            // A plain rename: never a copy that could half succeed.
            if (!QDir().rename(filePath, aside))
                return QStringLiteral("Cannot move the unreadable file %1 aside").arg(filePath);
            *keptAs = aside;
        }
        *setAsideDone = true;
    }

    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (!libraryOf(tags, itemsByPath).writeJson(file)) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace

const QUuid TagStore::favoritesID = QUuid::fromString(u"00000000-0000-0000-0000-0000000FA001");
const QString TagStore::favoritesName = QStringLiteral("お気に入り");
const QString TagStore::favoritesColor = QStringLiteral("#FFD60A");
const QStringList TagStore::palette = {
    QStringLiteral("#FF5F57"), QStringLiteral("#FF9F0A"), QStringLiteral("#FFD60A"),
    QStringLiteral("#32D74B"), QStringLiteral("#0A84FF"), QStringLiteral("#BF5AF2"),
    QStringLiteral("#FF6FAE"), QStringLiteral("#8E8E93"),
};

TagStore *TagStore::shared()
{
    // Kept until the process ends: observers may still hold it during shutdown.
    if (!sharedInstance) {
        sharedInstance = new TagStore(defaultPath());
        // A change made just before the program ends must still reach the file. Routines run
        // newest first, so the pool is made before the routine is added: the pool's own routine,
        // which drops queued work, then runs after this one.
        ThreadPools::utility();
        qAddPostRoutine([] {
            if (sharedInstance)
                sharedInstance->flush();
        });
        // The outline tree (a layer below) keys items by their first tag through this store.
        FileNode::setTagSortKeySource([] { return TagStore::shared()->tagSortKeyFunction(); });
    }
    return sharedInstance;
}

void TagStore::resetSharedForTesting()
{
    delete sharedInstance;
    sharedInstance = nullptr;
}

QString TagStore::defaultPath()
{
    if (qEnvironmentVariableIsSet("TOVREL_TAGS_PATH"))
        return qEnvironmentVariable("TOVREL_TAGS_PATH");
    QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty())
        dataFolder = QDir::homePath() + QStringLiteral("/.local/share");
    return dataFolder + QStringLiteral("/Tovrel/tags.json");
}

QString TagStore::normalize(const QString &text)
{
    QStringList levels;
    for (const QString &piece : text.split(u'/', Qt::SkipEmptyParts)) {
        const QString level = trimmedOfBlanks(piece);
        if (!level.isEmpty())
            levels.append(level);
    }
    return levels.join(u'/');
}

TagStore::TagStore(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_writing(new QFutureWatcher<WriteOutcome>(this))
{
    connect(m_writing, &QFutureWatcherBase::finished, this, &TagStore::collectWrite);
    load();
    ensureFavoritesTag();
    // What could not be read goes aside now, with the readable rest written in its place, so
    // that it is told once.
    if (m_preserveUnreadableFile && !m_writeRunning)
        save(false);
}

TagStore::~TagStore()
{
    flush();
}

void TagStore::load()
{
    const StoredFile::Reading reading = StoredFile::read(m_filePath, fileSizeLimit);
    if (!reading.isRead()) {
        // Only a missing file is a fresh start; anything else is kept for the user.
        m_preserveUnreadableFile = !reading.isMissing();
        if (m_preserveUnreadableFile) {
            m_unreadable.emplace();
            m_unreadable->wholeFile = true;
        }
        return;
    }
    std::optional<TagLibrary> decoded = TagLibrary::fromJson(reading.bytes);
    if (!decoded) {
        // One unreadable record costs itself alone; the file as it was is kept aside.
        TagLibrary::Salvage salvage = TagLibrary::salvage(reading.bytes);
        m_preserveUnreadableFile = true;
        m_unreadable.emplace();
        m_unreadable->wholeFile = salvage.nothingUsable;
        m_unreadable->tagsLeftOut = salvage.tagsLeftOut;
        m_unreadable->itemsLeftOut = salvage.itemsLeftOut;
        m_unreadable->valuesLeftOut = salvage.valuesLeftOut;
        m_unreadable->textsWithForeignBytes = salvage.textsWithForeignBytes;
        if (salvage.nothingUsable)
            return;
        decoded = std::move(salvage.library);
    }

    m_tags = decoded->tags;
    m_itemsByPath.reserve(decoded->items.size());
    for (const TaggedItem &item : decoded->items) {
        const QString key = Text::nfcKey(item.path);
        if (!m_itemsByPath.contains(key))
            m_itemsByPath.insert(key, item);
    }

    if (decoded->manualOrder != true) {
        std::vector<std::pair<QByteArray, Tag>> keyed;
        keyed.reserve(m_tags.size());
        for (const Tag &tag : std::as_const(m_tags))
            keyed.emplace_back(Text::localizedStandardSortKey(tag.name), tag);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        m_tags.clear();
        for (auto &[key, tag] : keyed)
            m_tags.append(std::move(tag));
    }
}

void TagStore::ensureFavoritesTag()
{
    const auto hasFavorites = std::any_of(m_tags.cbegin(), m_tags.cend(), [](const Tag &tag) {
        return tag.id == favoritesID;
    });
    if (hasFavorites)
        return;

    const auto named = std::find_if(m_tags.begin(), m_tags.end(), [](const Tag &tag) {
        return TagNames::same(tag.name, favoritesName);
    });
    if (named != m_tags.end()) {
        const QUuid previousID = named->id;
        named->id = favoritesID;
        for (TaggedItem &item : m_itemsByPath) {
            if (item.tagIDs.remove(previousID))
                item.tagIDs.insert(favoritesID);
        }
    } else {
        m_tags.append(Tag{favoritesID, favoritesName, favoritesColor});
        m_createdFavoritesTag = true;
    }
    save(false);
}

TagLibrary TagStore::library() const
{
    return libraryOf(m_tags, m_itemsByPath);
}

void TagStore::save(bool notify)
{
    // Copies share the data until the next change here, so taking the snapshot costs nothing.
    m_unwritten = Snapshot{m_tags, m_itemsByPath};
    if (!m_writeRunning)
        startWrite();
    if (notify)
        Q_EMIT NotificationHub::shared()->tovrelTagsChanged(this);
}

void TagStore::startWrite()
{
    Q_ASSERT(!m_writeRunning && m_unwritten);
    Snapshot snapshot = std::move(*m_unwritten);
    m_unwritten.reset();
    m_writeSetsAside = m_preserveUnreadableFile;
    const QString asideSuffix = m_writeSetsAside
        ? Clock::now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
        : QString();
    m_writeRunning = true;
    QFuture<WriteOutcome> writing = ThreadPools::run(
        ThreadPools::utility(), [path = m_filePath, snapshot = std::move(snapshot), asideSuffix] {
            WriteOutcome outcome;
            outcome.error = writeLibraryFile(path, snapshot.tags, snapshot.itemsByPath,
                                             asideSuffix, &outcome.setAsideDone, &outcome.keptAs);
            return outcome;
        });
    m_writing->setFuture(writing);
}

void TagStore::collectWrite()
{
    // flush() may have collected this write already; its queued signal then finds nothing.
    if (!m_writeRunning || !m_writing->isFinished())
        return;
    m_writeRunning = false;
    const WriteOutcome outcome = m_writing->result();
    if (m_writeSetsAside && outcome.setAsideDone)
        m_preserveUnreadableFile = false;
    if (!outcome.error.isEmpty()) {
        qWarning("%s",
                 qUtf8Printable(QStringLiteral("タグを保存できませんでした: ") + outcome.error));
    }
    const bool keepingEnds = m_writeSetsAside && m_unreadable && !m_unreadable->keepingEnded;
    if (keepingEnds) {
        m_unreadable->keepingEnded = true;
        m_unreadable->keptAs = outcome.keptAs;
    }
    if (m_unwritten)
        startWrite();
    if (keepingEnds)
        Q_EMIT unreadableFileKept();
}

void TagStore::flush()
{
    // Waiting on work the pool has not started runs it on this thread.
    while (m_writeRunning) {
        m_writing->waitForFinished();
        collectWrite();
    }
}
