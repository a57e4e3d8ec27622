#include "TagStore.h"

#include "model/FileNode.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NotificationHub.h"
#include "platform/Text.h"
#include "tags/TagNames.h"

#include <QDir>
#include <QFile>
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
{
    load();
    ensureFavoritesTag();
}

TagStore::~TagStore() = default;

void TagStore::load()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // Only a missing file is a fresh start; anything else is kept for the user.
        m_preserveUnreadableFile = FileSystem::itemExists(m_filePath);
        return;
    }
    const auto decoded = TagLibrary::fromJson(file.readAll());
    if (!decoded) {
        m_preserveUnreadableFile = true;
        return;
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
    // toJson() writes the items in path order; keep the same order here for readers of the value.
    std::vector<std::pair<QString, const TaggedItem *>> ordered;
    ordered.reserve(m_itemsByPath.size());
    for (auto it = m_itemsByPath.cbegin(); it != m_itemsByPath.cend(); ++it)
        ordered.emplace_back(it.key(), &it.value());
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
        return TagLibrary::codePointLess(a.first, b.first);
    });
    TagLibrary library;
    library.tags = m_tags;
    library.items.reserve(qsizetype(ordered.size()));
    for (const auto &[key, item] : ordered)
        library.items.append(*item);
    library.manualOrder = true;
    return library;
}

void TagStore::save(bool notify)
{
    QString error;
    if (!write(&error))
        qWarning("%s", qUtf8Printable(QStringLiteral("タグを保存できませんでした: ") + error));
    if (notify)
        Q_EMIT NotificationHub::shared()->tovrelTagsChanged(this);
}

bool TagStore::write(QString *error)
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Cannot create the folder %1").arg(folder);
        return false;
    }

    if (m_preserveUnreadableFile) {
        if (FileSystem::itemExists(m_filePath)) {
            const QString base = m_filePath + QStringLiteral(".unreadable-")
                + Clock::now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            QString aside = base;
            for (int n = 2; FileSystem::itemExists(aside); ++n)
                aside = base + u'-' + QString::number(n);
            // A plain rename: never a copy that could half succeed.
            if (!QDir().rename(m_filePath, aside)) {
                *error = QStringLiteral("Cannot move the unreadable file %1 aside").arg(m_filePath);
                return false;
            }
        }
        m_preserveUnreadableFile = false;
    }

    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (!library().writeJson(file)) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
