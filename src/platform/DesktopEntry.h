#pragma once

// Applications as freedesktop.org describes them: .desktop files found by their
// desktop id in the applications folders of $XDG_DATA_HOME and $XDG_DATA_DIRS, and their Exec
// line turned into an argument list (never handed to a shell). Pure file reads, each entry read
// whole through the bounded regular-file reader (StoredFile: a FIFO or a device in an entry's
// place is no entry); blocking on a slow mount, so not on the main thread. Any thread.

#include <QString>
#include <QStringList>

#include <optional>

struct DesktopEntry
{
    QString id;   // "org.example.App.desktop"
    QString path; // the file it was read from
    QString name; // Name, in the user's language when the entry has it
    QString exec;
    QString tryExec;
    QString icon;
    QString workingDirectory; // Path
    QStringList mimeTypes;
    bool terminal = false; // Terminal=true: the program runs in a terminal window

    // The cap on an entry read whole: far above any real one (those with every translation stay
    // under 100 KiB), so that only what is no entry at all is refused.
    static constexpr qint64 sizeLimit = 4 * 1024 * 1024;

    // The entry for a desktop id, searched by the freedesktop rules (a "-" in the id may stand
    // for a subfolder). Hidden entries and entries of another type count as absent.
    static std::optional<DesktopEntry> find(const QString &desktopId);
    static std::optional<DesktopEntry> load(const QString &filePath, const QString &desktopId);
    // The applications folders, most important first.
    static QStringList applicationFolders();
    // The desktop id of a file: its path below the applications folder that holds it with "/"
    // turned into "-", or its file name when it lies in no applications folder.
    static QString idForPath(const QString &filePath);

    // Whether the program it runs can be found (TryExec, then the Exec program).
    bool isInstalled() const;
    // The command lines that open the files (one per file when Exec takes a single file), each
    // as the absolute program followed by its arguments; empty when the Exec line is unusable.
    QList<QStringList> commandLines(const QStringList &filePaths) const;
};
