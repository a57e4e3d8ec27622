#pragma once

// The location of a listed entry. A QUrl costs about 300 bytes of its own, which for a folder of a
// million entries was a third of the pane's memory. A local path is kept instead as the folder's
// text, ending in "/" and shared by every entry read from that folder, and the last component,
// which shares its characters with the entry's name; the QUrl is made when a caller asks for one.
// Anything else (a host, a query, a relative path) is kept as the QUrl it came as.
//
// It reads like a QUrl where entries are used (toLocalFile(), path(), fileName(), comparisons,
// conversion to QUrl) and, as a value of implicitly shared strings, passes between threads.

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <QUrl>

class EntryURL
{
public:
    EntryURL() = default;
    EntryURL(const QUrl &url); // NOLINT: implicit, as entries are given QUrls everywhere
    // A child of a folder: `folder` ends in "/", `name` is the last component.
    EntryURL(const QString &folder, const QString &name);

    QUrl toUrl() const;
    operator QUrl() const { return toUrl(); } // NOLINT: implicit, where a QUrl is expected

    bool isEmpty() const { return !m_folder && m_other.isEmpty(); }
    bool isLocalFile() const { return m_folder || m_other.isLocalFile(); }
    // As QUrl's (fully decoded).
    QString toLocalFile() const;
    QString path() const;
    QString fileName() const;
    QString toString() const { return toUrl().toString(); }

    friend bool operator==(const EntryURL &a, const EntryURL &b)
    {
        return a.m_name == b.m_name && a.folder() == b.folder() && a.m_other == b.m_other;
    }
    friend bool operator!=(const EntryURL &a, const EntryURL &b) { return !(a == b); }
    friend bool operator==(const EntryURL &a, const QUrl &b) { return a.toUrl() == b; }
    friend bool operator!=(const EntryURL &a, const QUrl &b) { return !(a == b); }
    friend bool operator==(const QUrl &a, const EntryURL &b) { return b == a; }
    friend bool operator!=(const QUrl &a, const EntryURL &b) { return !(b == a); }

private:
    // The folder's text, one object for the entries of a folder: a pointer costs an entry 8
    // bytes where a string of its own costs 24.
    struct Folder : QSharedData
    {
        explicit Folder(const QString &t)
            : text(t)
        {
        }
        QString text;
    };
    static QExplicitlySharedDataPointer<Folder> sharedFolder(const QString &text);
    const QString &folder() const;

    QExplicitlySharedDataPointer<Folder> m_folder; // null when the location is m_other
    QString m_name;
    QUrl m_other;
};

size_t qHash(const EntryURL &url, size_t seed = 0);
