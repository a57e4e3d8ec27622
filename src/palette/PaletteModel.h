#pragma once

// The state behind one opening of the command palette: the typed query, the ranked results,
// the highlighted row and whether the file index is being built. Every change of the query
// recomputes the results at once from the menu commands, the folder history, the sidebar
// entries, the tags and the file system around the current folder.
//
// Spread over files: PaletteModel.cpp (modes, searching, selection), PaletteModelCandidates.cpp
// (commands, remembered folders, sidebar entries, tags and their ranking),
// PaletteModelFiles.cpp (the current folder's entries, the file index, typed paths).
//
// Threading: main thread only. The file system is never touched here: the current folder is
// read, the file index built and a typed path's folder listed on the user-initiated pool, and the
// folder history read on a pool of its own (FolderHistory); each result comes back here and the
// results are recomputed. While a typed path is being looked up, or the history's entries are
// being read, isSearchPending() is true and the list still lacks what is coming: run nothing
// from it until searchSettled.
//
// Each keystroke: every text a source offers is folded for matching once (FuzzyMatcher::Candidate),
// when the palette opens or when the source's entries come in, the current folder's entries and
// the file index on the pool that read them. A query that only grows looks only at the
// candidates the shorter one matched (NarrowedSearch).
//
// The highlight: a search for a changed query puts it on the first row. A search that runs again
// because something read in the background came in (the current folder's entries, the file index,
// the history; the user typed nothing) keeps it on the item it was on, wherever that item now
// stands, so that Return runs what the user sees highlighted.

#include "FolderHistory.h"
#include "NarrowedSearch.h"
#include "PaletteCommand.h"
#include "PaletteItem.h"
#include "PaletteMode.h"
#include "PaletteSidebarItem.h"

#include "model/FuzzyMatcher.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

struct FileEntry;

class PaletteModel : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype maximumItems = 50;
    static constexpr qsizetype fileIndexLimit = 10000;
    static constexpr qsizetype pathCompletionLimit = 30;

    // One item found below the current folder.
    struct IndexedFile
    {
        QString path;         // the item's path
        QString relativePath; // below the folder indexed, as shown (undecodable bytes as \xFF)
        qsizetype nameStart = 0; // where the name begins in relativePath
        bool isDirectory = false; // a folder or a link to one
        bool operator==(const IndexedFile &) const = default;
    };

    // One entry of a folder a typed path names, as the background listing gives it.
    struct PathListing
    {
        std::optional<QString> targetPath; // the typed path's item when it exists
        bool targetIsDirectory = false;
        QStringList folderNames; // matching subfolders, sorted, at most pathCompletionLimit
        bool operator==(const PathListing &) const = default;
    };

    // Reads the current folder in the background and computes the first results.
    PaletteModel(const QList<PaletteCommand> &commands, const QUrl &currentFolder,
                 FolderHistory *history, const QList<PaletteSidebarItem> &sidebarItems,
                 QObject *parent = nullptr);
    ~PaletteModel() override;

    QString query() const { return m_query; }
    // Stores the text and searches again, also when the text is unchanged.
    void setQuery(const QString &query);
    const QList<PaletteItem> &items() const { return m_items; }
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    bool isIndexingFiles() const { return m_isIndexingFiles; }
    bool isSearchPending() const { return m_pendingPathSearch != 0 || isWaitingForHistory(); }
    // The folder's entries have been read (or failed to be).
    bool hasReadCurrentFolder() const { return m_hasReadCurrentFolder; }
    std::optional<PaletteItem> selectedItem() const;
    // Moves the highlight by `step` rows, stopping at the first and the last row.
    void moveSelection(int step);
    // Recomputes the results from the query; the highlight goes to the first row.
    void search();

    const QList<PaletteCommand> &commands() const { return m_commands; }
    QUrl currentFolder() const { return m_currentFolder; }
    const std::optional<QList<IndexedFile>> &fileIndex() const { return m_fileIndex; }
    // Test hook: how many candidates the last search matched the query against.
    qsizetype examinedCandidates() const { return m_examinedCandidates; }

    // Everything below the folder, depth first, at most `limit` items; never lists or enters
    // .git, node_modules, .build, DerivedData, Pods or .venv. Runs on a pool thread.
    static QList<IndexedFile> indexFiles(const QString &folderPath, bool includeHidden,
                                         qsizetype limit);
    // The typed path's item and the folders it may continue with. Runs on a pool thread.
    static PathListing listPath(const QString &typed, const QString &currentFolder,
                                const QString &home);

    // The row of a folder (score 0, no highlights) and of a found file.
    PaletteItem folderItem(const QUrl &url, const QString &detail) const;
    PaletteItem fileItem(const QString &path, bool isDirectory) const;

Q_SIGNALS:
    void queryChanged();
    void itemsChanged();
    void selectedIndexChanged();
    void isIndexingFilesChanged();
    // The results of the last query are complete (a typed path has been looked up).
    void searchSettled();
    void currentFolderRead();

private:
    // Where a search leaves the highlight.
    enum class Highlight
    {
        firstRow, // the query changed
        sameItem, // the results grew under the user's eyes: the item highlighted stays so
    };
    void search(Highlight highlight);
    void setItems(const QList<PaletteItem> &items, Highlight highlight);
    void setIsIndexingFiles(bool indexing);
    QCoro::Task<> readCurrentFolder();

    // The texts an item is found by, folded: its title, then its aliases.
    struct PreparedTexts
    {
        FuzzyMatcher::Candidate title;
        QList<FuzzyMatcher::Candidate> aliases;
    };
    // A remembered folder's name and its shown path, folded.
    struct PreparedFolder
    {
        FuzzyMatcher::Candidate name;
        FuzzyMatcher::Candidate shownPath;
    };
    // An indexed item's path below the folder and its name, folded; the characters before the name.
    struct PreparedFile
    {
        FuzzyMatcher::Candidate relativePath;
        FuzzyMatcher::Candidate name;
        qsizetype nameShift = 0;
    };
    static QList<FuzzyMatcher::Candidate> prepareChildren(const QList<FileEntry> &children);
    static QList<PreparedFile> prepareFiles(const QList<IndexedFile> &index);
    // The history's entries as cachedEntries() holds them now, with their folded texts.
    const QList<FolderHistory::Entry> &preparedHistory();
    const PreparedTexts &preparedTag(const QString &name);

    // Candidates, each an unsorted list.
    QList<PaletteItem> recentItems();
    QList<PaletteItem> commandItems(const FuzzyMatcher::Query &q);
    QList<PaletteItem> folderItems(const FuzzyMatcher::Query &q);
    QList<PaletteItem> sidebarResults(const FuzzyMatcher::Query &q);
    QList<PaletteItem> tagResults(const FuzzyMatcher::Query &q);
    QList<PaletteItem> childItems(const FuzzyMatcher::Query &q);
    QList<PaletteItem> fileItems(const FuzzyMatcher::Query &q);
    // Starts the lookup of a typed path; its items arrive through pathLookedUp().
    void startPathSearch(const QString &typed);
    QCoro::Task<> lookUpPath(QString typed, quint64 generation);
    QList<PaletteItem> pathItems(const QString &typed, const PathListing &listing) const;
    void startIndexingFiles();
    QCoro::Task<> buildFileIndex();

    // The history's entries; none while they are being read (asked for once per opening).
    QList<FolderHistory::Entry> historyEntries();
    // The last search wanted the history's entries, which are still being read.
    bool isWaitingForHistory() const { return m_waitingForHistory && m_searchNeedsHistory; }

    QString romaji(const QString &text);
    QString homeAbbreviated(const QString &path) const;

    QString m_query;
    QList<PaletteItem> m_items;
    int m_selectedIndex = 0;
    bool m_isIndexingFiles = false;
    bool m_hasReadCurrentFolder = false;
    const QList<PaletteCommand> m_commands;
    const QUrl m_currentFolder;
    QPointer<FolderHistory> m_history;
    bool m_historyAsked = false;
    bool m_waitingForHistory = false;
    bool m_searchNeedsHistory = false;
    const QList<PaletteSidebarItem> m_sidebarItems;
    QList<FileEntry> m_currentChildren;
    std::optional<QList<IndexedFile>> m_fileIndex;
    const QString m_home;
    quint64 m_pathGeneration = 0;
    quint64 m_pendingPathSearch = 0; // the generation being looked up, 0 for none
    QHash<QString, QString> m_romaji;

    QList<PreparedTexts> m_preparedCommands;
    QList<PreparedTexts> m_preparedSidebar;
    QHash<QString, PreparedTexts> m_preparedTags; // by the tag's name
    QList<FolderHistory::Entry> m_preparedEntries; // the entries m_preparedFolders folds
    QList<PreparedFolder> m_preparedFolders;
    QList<FuzzyMatcher::Candidate> m_preparedChildren;
    QList<PreparedFile> m_preparedFiles;
    NarrowedSearch m_commandSearch;
    NarrowedSearch m_folderSearch;
    NarrowedSearch m_childSearch;
    NarrowedSearch m_fileSearch;
    qsizetype m_examinedCandidates = 0;
};
