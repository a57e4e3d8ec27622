#include "PaletteModel.h"

#include "FolderHistory.h"

#include "model/DirectoryReader.h"
#include "model/FileEntry.h"
#include "model/Preferences.h"
#include "model/Romaji.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"

#include <QCoroFuture>
#include <QDir>
#include <QSet>

#include <algorithm>

namespace
{
// The tab and the space separators; line breaks stay.
bool isTrimmedSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmedSpace(text.at(start)))
        ++start;
    while (end > start && isTrimmedSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The text without its first user-perceived character (the mode's sign).
QString withoutSign(const QString &query)
{
    return query.mid(1);
}
} // namespace

PaletteModel::PaletteModel(const QList<PaletteCommand> &commands, const QUrl &currentFolder,
                           FolderHistory *history, const QList<PaletteSidebarItem> &sidebarItems,
                           QObject *parent)
    : QObject(parent)
    , m_commands(commands)
    , m_currentFolder(currentFolder)
    , m_history(history)
    , m_sidebarItems(sidebarItems)
    , m_home(QDir::homePath())
{
    if (m_history) {
        connect(m_history, &FolderHistory::entriesRead, this, [this] {
            if (!m_waitingForHistory)
                return;
            m_waitingForHistory = false;
            if (m_searchNeedsHistory)
                search(Highlight::sameItem);
        });
    }
    for (const PaletteCommand &command : m_commands) {
        PreparedTexts texts{FuzzyMatcher::Candidate(command.title),
                            {FuzzyMatcher::Candidate(command.menuPath + command.title)}};
        for (const QString &alias : command.searchAliases)
            texts.aliases.append(FuzzyMatcher::Candidate(alias));
        m_preparedCommands.append(std::move(texts));
    }
    for (const PaletteSidebarItem &entry : m_sidebarItems) {
        // A tag entry's location ends in the tag's UUID, which is no name to find it by.
        PreparedTexts texts{FuzzyMatcher::Candidate(entry.name), {}};
        if (!entry.tag)
            texts.aliases.append(FuzzyMatcher::Candidate(FileSystem::lastComponent(entry.url)));
        texts.aliases.append(FuzzyMatcher::Candidate(romaji(entry.name)));
        m_preparedSidebar.append(std::move(texts));
    }
    if (m_history && m_history->cachedEntries())
        preparedHistory();
    readCurrentFolder();
    search();
}

PaletteModel::~PaletteModel() = default;

QCoro::Task<> PaletteModel::readCurrentFolder()
{
    QPointer<PaletteModel> self(this);
    auto reading = DirectoryReader::readInBackground(m_currentFolder, Preferences::showHiddenFiles());
    const Result<QList<FileEntry>> read = co_await reading;
    if (!self)
        co_return;
    // An unreadable folder leaves no entries, and says nothing.
    if (read.isOk()) {
        const QList<FileEntry> children = read.value();
        auto preparing = ThreadPools::run(ThreadPools::userInitiated(),
                                          [children] { return prepareChildren(children); });
        QList<FuzzyMatcher::Candidate> prepared = co_await preparing;
        if (!self)
            co_return;
        m_currentChildren = children;
        m_preparedChildren = std::move(prepared);
        m_childSearch.reset();
    }
    m_hasReadCurrentFolder = true;
    if (!m_currentChildren.isEmpty() && PaletteModes::detect(m_query) == PaletteMode::all
        && !trimmed(m_query).isEmpty())
        search(Highlight::sameItem);
    Q_EMIT currentFolderRead();
}

void PaletteModel::setQuery(const QString &query)
{
    const bool changed = query != m_query;
    m_query = query;
    if (changed)
        Q_EMIT queryChanged();
    search();
}

void PaletteModel::search()
{
    search(Highlight::firstRow);
}

void PaletteModel::search(Highlight highlight)
{
    m_searchNeedsHistory = false;
    m_examinedCandidates = 0;
    const PaletteMode mode = PaletteModes::detect(m_query);
    QList<PaletteItem> list;
    switch (mode) {
    case PaletteMode::all: {
        const QString text = trimmed(m_query);
        if (text.isEmpty()) {
            list = recentItems();
        } else {
            const FuzzyMatcher::Query q(text);
            list = commandItems(q);
            list += folderItems(q);
            list += sidebarResults(q);
            list += tagResults(q);
            list += childItems(q);
        }
        break;
    }
    case PaletteMode::commands:
        list = commandItems(FuzzyMatcher::Query(trimmed(withoutSign(m_query))));
        break;
    case PaletteMode::files:
        list = fileItems(FuzzyMatcher::Query(trimmed(withoutSign(m_query))));
        break;
    case PaletteMode::sidebar: {
        const FuzzyMatcher::Query q(trimmed(withoutSign(m_query)));
        list = sidebarResults(q);
        list += tagResults(q);
        break;
    }
    case PaletteMode::path:
        // The listing comes from the file system: the items arrive when it has been read.
        m_pendingPathSearch = 0;
        startPathSearch(m_query);
        return;
    }
    m_pendingPathSearch = 0;

    std::stable_sort(list.begin(), list.end(),
                     [](const PaletteItem &a, const PaletteItem &b) { return a.score > b.score; });
    QList<PaletteItem> shown;
    shown.reserve(maximumItems);
    QSet<QString> seen;
    for (PaletteItem &item : list) {
        if (shown.size() == maximumItems)
            break;
        if (seen.contains(item.id))
            continue;
        seen.insert(item.id);
        shown.append(std::move(item));
    }
    setItems(shown, highlight);
    if (!isWaitingForHistory())
        Q_EMIT searchSettled();
}

QList<FolderHistory::Entry> PaletteModel::historyEntries()
{
    if (!m_history)
        return {};
    if (const std::optional<QList<FolderHistory::Entry>> &cached = m_history->cachedEntries())
        return *cached;
    m_searchNeedsHistory = true;
    if (m_historyAsked) {
        // A visit made while the palette is open drops the store's list: keep searching the list
        // read before and have the new one read, without waiting for it. A history that could
        // not be read is not asked again.
        if (!m_preparedEntries.isEmpty())
            m_history->loadEntries();
        return m_preparedEntries;
    }
    // Waited for once: a history that cannot be read answers with nothing, and the search goes
    // on without it.
    m_historyAsked = true;
    m_waitingForHistory = true;
    m_history->loadEntries();
    return {};
}

void PaletteModel::setItems(const QList<PaletteItem> &items, Highlight highlight)
{
    int index = 0;
    if (highlight == Highlight::sameItem) {
        // By identity: the rows that came in may stand above it. An item no longer listed leaves
        // the highlight on the first row.
        if (const std::optional<PaletteItem> highlighted = selectedItem()) {
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (items.at(i).id == highlighted->id) {
                    index = int(i);
                    break;
                }
            }
        }
    }
    const bool changed = items != m_items;
    const bool indexChanged = index != m_selectedIndex;
    // Both stored before either is told: the list's view reads the highlight as it refills.
    m_items = items;
    m_selectedIndex = index;
    if (changed)
        Q_EMIT itemsChanged();
    if (indexChanged)
        Q_EMIT selectedIndexChanged();
}

void PaletteModel::setSelectedIndex(int index)
{
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    Q_EMIT selectedIndexChanged();
}

void PaletteModel::setIsIndexingFiles(bool indexing)
{
    if (indexing == m_isIndexingFiles)
        return;
    m_isIndexingFiles = indexing;
    Q_EMIT isIndexingFilesChanged();
}

std::optional<PaletteItem> PaletteModel::selectedItem() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_items.size())
        return std::nullopt;
    return m_items.at(m_selectedIndex);
}

void PaletteModel::moveSelection(int step)
{
    if (m_items.isEmpty())
        return;
    const qsizetype last = m_items.size() - 1;
    const qsizetype target = std::clamp<qsizetype>(qsizetype(m_selectedIndex) + step, 0, last);
    setSelectedIndex(int(target));
}

QString PaletteModel::romaji(const QString &text)
{
    const auto found = m_romaji.constFind(text);
    if (found != m_romaji.cend())
        return *found;
    const QString reading = Romaji::transcribe(text);
    m_romaji.insert(text, reading);
    return reading;
}

QString PaletteModel::homeAbbreviated(const QString &path) const
{
    return Text::homeAbbreviated(path, m_home);
}
