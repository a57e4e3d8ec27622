#pragma once

// A regular file opened for reading, and nothing else: links are followed, and a FIFO, a device
// or a socket named like a document is refused before a byte is read. The path is examined first,
// so that no device is ever opened in the ordinary case (opening some has effects of its own);
// then the open itself cannot wait (O_NONBLOCK: a FIFO without a writer would hold it for good),
// and the opened descriptor is examined again, so that nothing put in the file's place between
// the two gets through.
//
// Everything that shows what a file holds (the preview beside a pane and Quick Look) reads it
// through here, each reader with its own bound on the bytes it takes.
//
// A file that must lie inside a folder (what a previewed page refers to) is opened beneath it in
// one step, so that what is checked is what is read: a name of the folder swapped meanwhile for a
// link to a file outside is refused by the kernel, not by a look at the path made before the open
// (see openBeneath).
//
// Copies share one descriptor, closed when the last copy goes, so the value can be handed from a
// pool to the main thread. Opening and reading block (a slow mount): do them on a pool.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class RegularFile
{
public:
    RegularFile() = default; // not open

    // Absent file, unreadable file, or anything but a regular file: a value that is not open.
    static RegularFile open(const QString &path);

    // The regular file `relativePath` names inside `folder`, resolved by the kernel without ever
    // leaving the folder (openat2 with RESOLVE_BENEATH): a link inside the folder is followed
    // while it leads to something inside it, a link out of it, an absolute link, a ".." above
    // the folder and a /proc-style link are refused. The folder's own path is followed as given.
    // Where the kernel lacks openat2 (before Linux 5.6, or a filter that refuses it), the path is
    // walked one name at a time without following any link, each step examined as opened: links
    // are then refused even where they stay inside (see Beneath). Not open when it cannot be
    // opened so.
    static RegularFile openBeneath(const QString &folder, const QString &relativePath);

    // The path of the opened file as the kernel names it now (links resolved, its name since a
    // rename), for judging a file by what was opened rather than by the name asked for. Empty when
    // not open, or when the file no longer has a name.
    QString openedPath() const;

    bool isOpen() const { return m_descriptor != nullptr; }
    int descriptor() const;
    // The size when it was opened.
    qint64 size() const { return m_size; }

    // A path that opens this very file again, whatever has become of its name since, for as long
    // as this value (or a copy) lives: for libraries that take only a path. Empty when not open.
    QString reopenablePath() const;

    struct Contents
    {
        QByteArray bytes;
        bool cut = false; // the file holds more than the bytes read
    };
    // At most `limit` bytes from the start of the file; absent when it cannot be read.
    std::optional<Contents> read(qint64 limit) const;
    // open(path) and read(limit) in one.
    static std::optional<Contents> read(const QString &path, qint64 limit);

private:
    struct Descriptor;
    static RegularFile adopt(int fd);
    std::shared_ptr<const Descriptor> m_descriptor;
    qint64 m_size = 0;
};
