#pragma once

// A temporary folder that goes whole with its owner, whatever names are in it. QTemporaryDir
// removes its folder through QDir, which decodes each name and turns a byte that is not UTF-8
// into U+FFFD: such an item cannot be named that way, so it stays behind, and its folder with it.
// This one makes its folder as QTemporaryDir does and removes it by the bytes the file system
// lists, without following links.

#include <QString>
#include <QTemporaryDir>

class TemporaryFolder
{
public:
    // A new folder in the temporary folder, named after the program as QTemporaryDir names it.
    TemporaryFolder();
    // A new folder made from `templatePath` as QTemporaryDir takes it ("…-XXXXXX").
    explicit TemporaryFolder(const QString &templatePath);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }

    // Removes the folder and everything in it now; true when nothing of it is left.
    bool remove();

    // Removes the tree at `path` by its bytes (a file or a link alone too); true when nothing of
    // it is left.
    static bool removeTree(const QByteArray &path);

private:
    QTemporaryDir m_folder; // its own removal is off: ours removes by bytes
    bool m_removed = false;
};
