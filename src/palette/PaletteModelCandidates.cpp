// Commands, remembered folders, sidebar entries, tags, the list for an empty query, and how each
// is ranked.

#include "CommandUsage.h"
#include "FolderHistory.h"
#include "PaletteModel.h"
#include "RankedHits.h"

#include "model/FuzzyMatcher.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "tags/TagStore.h"

#include <algorithm>
#include <cmath>

namespace
{
// How much a remembered folder's rank counts, by the seconds since its last visit.
double ageWeight(const QDateTime &lastAccess, const QDateTime &now)
{
    // Negative when the last visit lies after now; such an entry passes the first test and weighs
    // 4.
    const double age = double(lastAccess.msecsTo(now)) / 1000.0;
    // Each bound is exclusive: a visit exactly 3600 seconds old already weighs 2.
    if (age < 3600)
        return 4;
    if (age < 86400)
        return 2;
    if (age < 604800)
        return 0.5;
    return 0.25;
}

// Rank times age weight: a rank of 10 gives 2 * 10 = 20 two hours after the visit and 0.25 * 10 =
// 2.5 after eight days.
double frecency(const FolderHistory::Entry &entry, const QDateTime &now)
{
    return ageWeight(entry.lastAccess, now) * entry.rank;
}

struct Matched
{
    double score = 0;
    // Positions in the title; empty when an alias decided, since an alias's positions would mark
    // the wrong characters there.
    QList<qsizetype> highlights;
};

// The title decides with 10 points more and its matched characters shown; else the best alias
// (the first of equals), without highlights.
std::optional<Matched> matchTitleOrAlias(const FuzzyMatcher::Query &q,
                                         const FuzzyMatcher::Candidate &title,
                                         const QList<FuzzyMatcher::Candidate> &aliases)
{
    // A title match returns before the aliases are tried, so it wins even over an alias that would
    // score more than 10 points higher.
    if (const std::optional<FuzzyMatch> match = FuzzyMatcher::match(q, title))
        return Matched{double(match->score + 10), match->positions};
    std::optional<qsizetype> best;
    for (const FuzzyMatcher::Candidate &alias : aliases) {
        const std::optional<FuzzyMatch> match = FuzzyMatcher::match(q, alias);
        if (match && (!best || match->score > *best))
            best = match->score;
    }
    if (!best)
        return std::nullopt;
    return Matched{double(*best), {}};
}

// Without a slash lastIndexOf gives -1 and the whole text comes back. A path ending in a slash
// gives an empty name, which is why folderItem treats "/" apart.
QString lastComponentOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

PaletteItem commandItem(const PaletteCommand &command)
{
    PaletteItem item;
    // The title is part of the identity, so menu items that share an action but differ in title
    // stay separate rows when search() drops repeated ids.
    item.id = QStringLiteral("command:") + command.action + u'|' + command.title;
    item.kind = PaletteItem::Kind::command;
    item.action = command.action;
    item.title = command.title;
    item.subtitle = command.menuPath;
    item.detail = command.shortcut;
    item.iconKind = PaletteItem::IconKind::symbol;
    item.icon = QStringLiteral("command");
    return item;
}
} // namespace

PaletteItem PaletteModel::folderItem(const QUrl &url, const QString &detail) const
{
    // The id is built from the standardized path, so a remembered folder and a sidebar entry for
    // the same place get one id, and search() keeps whichever ranks higher.
    const QString path = Text::standardizedPath(url.toLocalFile());
    PaletteItem item;
    item.id = QStringLiteral("folder:") + path;
    item.kind = PaletteItem::Kind::folder;
    item.url = url;
    item.title = path == QLatin1String("/") ? path : FileSystem::displayName(lastComponentOf(path));
    // "/home/me" has its last slash at 5 and gives the parent "/home"; "/home" and "/" have it at
    // 0 and give "/".
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString parent = slash > 0 ? path.left(slash) : QStringLiteral("/");
    item.subtitle = FileSystem::displayName(homeAbbreviated(parent));
    item.detail = detail;
    item.iconKind = PaletteItem::IconKind::folder;
    item.icon = path;
    return item;
}

QList<PaletteItem> PaletteModel::commandItems(const FuzzyMatcher::Query &q)
{
    const CommandUsage::Table usage = CommandUsage::all();
    QList<PaletteItem> list;
    // One index serves m_commands and m_preparedCommands, which the constructor fills in the same
    // order. The callback answers whether the candidate matched, which a longer query relies on to
    // look at fewer.
    m_examinedCandidates += m_commandSearch.run(q, m_commands.size(), [&](qsizetype i) {
        const PreparedTexts &texts = m_preparedCommands.at(i);
        const std::optional<Matched> matched = matchTitleOrAlias(q, texts.title, texts.aliases);
        if (!matched)
            return false;
        const PaletteCommand &command = m_commands.at(i);
        PaletteItem item = commandItem(command);
        item.highlights = matched->highlights;
        const double count = CommandUsage::count(usage, command);
        // Use counts logarithmically: a command never run gets 5 points, one run three times 5 + 4
        // * log2(4) = 13. The + 1 keeps the logarithm defined for a count of 0.
        item.score = matched->score + 5 + 4 * std::log2(count + 1);
        list.append(std::move(item));
        return true;
    });
    return list;
}

const QList<FolderHistory::Entry> &PaletteModel::preparedHistory()
{
    // This may be m_preparedEntries itself while a newer list is being read, or empty during the
    // first read; the sharing test below then settles it without comparing entries.
    const QList<FolderHistory::Entry> entries = historyEntries();
    // The store replaces its list whenever a visit changes it: the one held here then differs.
    if (entries.isSharedWith(m_preparedEntries) || entries == m_preparedEntries)
        return m_preparedEntries;
    QList<PreparedFolder> folders;
    folders.reserve(entries.size());
    for (const FolderHistory::Entry &entry : entries) {
        folders.append(PreparedFolder{
            FuzzyMatcher::Candidate(FileSystem::displayName(lastComponentOf(entry.path))),
            FuzzyMatcher::Candidate(FileSystem::displayName(homeAbbreviated(entry.path)))});
    }
    // Entries and folded folders are replaced together, because folderItems reads both with the
    // same index.
    m_preparedEntries = entries;
    m_preparedFolders = std::move(folders);
    // The narrowed search remembers matches by position in the old list; kept, they would make a
    // longer query look at the wrong folders.
    m_folderSearch.reset();
    return m_preparedEntries;
}

// Folds a tag's name and its romaji on first use; a renamed tag gets a new entry under its new
// name. The reference points into the hash, so finish with it before the next call, which may
// insert and move it.
const PaletteModel::PreparedTexts &PaletteModel::preparedTag(const QString &name)
{
    auto found = m_preparedTags.find(name);
    if (found == m_preparedTags.end()) {
        found = m_preparedTags.insert(
            name, PreparedTexts{FuzzyMatcher::Candidate(name),
                                {FuzzyMatcher::Candidate(romaji(name))}});
    }
    return *found;
}

QList<PaletteItem> PaletteModel::folderItems(const FuzzyMatcher::Query &q)
{
    if (!m_history)
        return {};
    const QDateTime now = Clock::now();
    // Must come before the search runs: it may rebuild m_preparedFolders and reset m_folderSearch.
    const QList<FolderHistory::Entry> entries = preparedHistory();
    // Every remembered path is one identity: only the best rows can be shown, so only those are
    // built (a short query matches most of thousands of folders).
    QList<RankedHit> hits;
    m_examinedCandidates += m_folderSearch.run(q, entries.size(), [&](qsizetype i) {
        const PreparedFolder &folder = m_preparedFolders.at(i);
        std::optional<FuzzyMatch> byName = FuzzyMatcher::match(q, folder.name);
        if (byName)
            byName->score += 20;
        const std::optional<FuzzyMatch> byPath = FuzzyMatcher::match(q, folder.shownPath);
        if (!byName && !byPath)
            return false;
        // The path decides only when strictly better than the name with its 20 points: a name
        // match of 30 counts 50 and beats a path match of 45, but not one of 55. Positions in the
        // path do not fit the title, so they are dropped.
        const bool pathDecides = byPath && (!byName || byPath->score > byName->score);
        const double base = double(pathDecides ? byPath->score : byName->score);
        // A frecency of 7 adds 8 * log2(8) = 24 points; a frecency of 0 adds none.
        hits.append(RankedHit{base + 8 * std::log2(frecency(entries.at(i), now) + 1), i,
                              pathDecides ? QList<qsizetype>() : byName->positions});
        return true;
    });
    keepBest(hits, maximumItems);
    QList<PaletteItem> list;
    // The hit's index leads back to its entry, whatever order the hits are in now.
    for (RankedHit &hit : hits) {
        PaletteItem item = folderItem(QUrl::fromLocalFile(entries.at(hit.index).path),
                                      QStringLiteral("履歴"));
        item.highlights = std::move(hit.highlights);
        item.score = hit.score;
        list.append(std::move(item));
    }
    return list;
}

QList<PaletteItem> PaletteModel::sidebarResults(const FuzzyMatcher::Query &q)
{
    QList<PaletteItem> list;
    for (qsizetype i = 0; i < m_sidebarItems.size(); ++i) {
        const PaletteSidebarItem &entry = m_sidebarItems.at(i);
        const PreparedTexts &texts = m_preparedSidebar.at(i);
        const std::optional<Matched> matched = matchTitleOrAlias(q, texts.title, texts.aliases);
        if (!matched)
            continue;
        PaletteItem item;
        if (entry.tag) {
            // Its identity is the tag's: the tag is offered once, under the entry's own name.
            item.id = QStringLiteral("tag:") + entry.tag->toString(QUuid::WithoutBraces).toUpper();
            item.kind = PaletteItem::Kind::tag;
            item.tag = *entry.tag;
            item.detail = QStringLiteral("サイドバー");
        } else {
            item = folderItem(entry.url, QStringLiteral("サイドバー"));
        }
        // Replaces the title and icon folderItem set. The highlights were found in entry.name, so
        // the title has to be that name.
        item.title = entry.name;
        item.iconKind = PaletteItem::IconKind::symbol;
        item.icon = entry.symbol;
        item.highlights = matched->highlights;
        // The same bonus as in tagResults: at equal scores the stable sort leaves the sidebar's
        // row ahead, and search() drops the tag's row with the same id.
        item.score = matched->score + 6;
        list.append(std::move(item));
    }
    return list;
}

QList<PaletteItem> PaletteModel::tagResults(const FuzzyMatcher::Query &q)
{
    TagStore *store = TagStore::shared();
    QList<PaletteItem> list;
    const QList<Tag> tags = store->sortedTags();
    std::optional<QHash<QUuid, int>> counts; // what each tag's view lists; asked once
    for (const Tag &tag : tags) {
        const PreparedTexts &texts = preparedTag(tag.name);
        const std::optional<Matched> matched = matchTitleOrAlias(q, texts.title, texts.aliases);
        if (!matched)
            continue;
        // Asked for only once a tag has matched, so a query that matches no tag skips the count.
        if (!counts)
            counts = store->presentItemCounts();
        // A tag absent from the table counts as 0.
        const qsizetype count = counts->value(tag.id);
        PaletteItem item;
        item.id = QStringLiteral("tag:") + tag.id.toString(QUuid::WithoutBraces).toUpper();
        item.kind = PaletteItem::Kind::tag;
        item.tag = tag.id;
        item.title = tag.name;
        item.subtitle = QString::number(count) + QStringLiteral(" 項目");
        item.detail = QStringLiteral("タグ");
        item.iconKind = PaletteItem::IconKind::symbol;
        item.icon = QStringLiteral("tag.fill");
        item.highlights = matched->highlights;
        item.score = matched->score + 6;
        list.append(std::move(item));
    }
    return list;
}

QList<PaletteItem> PaletteModel::recentItems()
{
    const CommandUsage::Table usage = CommandUsage::all();
    // Pointers into m_commands, which is const and outlives this call, so sorting moves no
    // commands.
    QList<const PaletteCommand *> used;
    for (const PaletteCommand &command : m_commands) {
        if (usage.contains(CommandUsage::key(command)))
            used.append(&command);
    }
    std::stable_sort(used.begin(), used.end(), [&](const PaletteCommand *a, const PaletteCommand *b) {
        return CommandUsage::lastUse(usage, *a) > CommandUsage::lastUse(usage, *b);
    });
    QList<PaletteItem> list;
    for (qsizetype i = 0; i < std::min<qsizetype>(used.size(), 5); ++i) {
        PaletteItem item = commandItem(*used.at(i));
        // Scores only fix the order under the sort in search(): commands take 1000 down to 996,
        // folders 500 down to 486, so every command stands above the folders.
        item.score = 1000 - double(i);
        list.append(std::move(item));
    }

    if (!m_history)
        return list;
    // Taken once, so that an entry's weight cannot change between comparisons of the same sort.
    const QDateTime now = Clock::now();
    const QString current = m_currentFolder.toLocalFile();
    // No folded texts are needed here, so preparedHistory is bypassed. During the first read this
    // is empty, and the search runs again when the entries arrive.
    QList<FolderHistory::Entry> entries = historyEntries();
    // Removed before the cut, so the current folder does not use up one of the 15 places; the list
    // is a copy, and the history keeps its entry.
    entries.removeIf([&](const FolderHistory::Entry &entry) { return entry.path == current; });
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const FolderHistory::Entry &a, const FolderHistory::Entry &b) {
                         return frecency(a, now) > frecency(b, now);
                     });
    for (qsizetype i = 0; i < std::min<qsizetype>(entries.size(), 15); ++i) {
        PaletteItem item = folderItem(QUrl::fromLocalFile(entries.at(i).path), QStringLiteral("履歴"));
        item.score = 500 - double(i);
        list.append(std::move(item));
    }
    return list;
}
