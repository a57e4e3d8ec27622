/*
 * Splits a location into a folder text, shared through a one-entry cache per thread, and a last
 * component, and joins the two again on request. Each constructor fills either that pair or the
 * QUrl, and the accessors choose the form by whether the folder pointer is set.
 */
#include "EntryURL.h"

#include <QHashFunctions>

namespace
{

// Paths that QUrl spells as they are: absolute, without a host ("//host/...").
bool isPlainAbsolute(const QString &path)
{
    return path.startsWith(u'/') && !path.startsWith(QLatin1String("//"));
}

} // namespace

QExplicitlySharedDataPointer<EntryURL::Folder> EntryURL::sharedFolder(const QString &text)
{
    // Entries are made a folder at a time: the folder of the last one made on this thread is
    // most likely the next one's too.
    thread_local QExplicitlySharedDataPointer<Folder> last;
    // The same buffer and length prove equal text without reading a character; the full comparison
    // runs only when that shortcut fails.
    const bool same = last
        && ((last->text.constData() == text.constData() && last->text.size() == text.size())
            || last->text == text);
    if (!same)
        last = QExplicitlySharedDataPointer<Folder>(new Folder(text));
    return last;
}

const QString &EntryURL::folder() const
{
    static const QString none;
    return m_folder ? m_folder->text : none;
}

EntryURL::EntryURL(const QUrl &url)
{
    // The split form has no room for a host, query or fragment, so such a URL stays whole.
    if (url.isLocalFile() && url.host().isEmpty() && !url.hasQuery() && !url.hasFragment()) {
        const QString path = url.path();
        if (isPlainAbsolute(path)) {
            // "/a/b.txt" becomes "/a/" and "b.txt"; "/" becomes "/" and an empty name.
            const qsizetype slash = path.lastIndexOf(u'/');
            m_folder = sharedFolder(path.left(slash + 1));
            m_name = path.mid(slash + 1);
            return;
        }
    }
    m_other = url;
}

EntryURL::EntryURL(const QString &folder, const QString &name)
{
    Q_ASSERT(folder.endsWith(u'/') && !name.contains(u'/'));
    if (isPlainAbsolute(folder)) {
        m_folder = sharedFolder(folder);
        m_name = name;
    } else {
        m_other = QUrl::fromLocalFile(folder + name);
    }
}

QUrl EntryURL::toUrl() const
{
    return m_folder ? QUrl::fromLocalFile(m_folder->text + m_name) : m_other;
}

QString EntryURL::toLocalFile() const
{
    return m_folder ? m_folder->text + m_name : m_other.toLocalFile();
}

QString EntryURL::path() const
{
    return m_folder ? m_folder->text + m_name : m_other.path();
}

QString EntryURL::fileName() const
{
    return m_folder ? m_name : m_other.fileName();
}

size_t qHash(const EntryURL &url, size_t seed)
{
    // Equal values have equal local paths and so hash alike; URLs that are not local all hash as
    // empty text.
    return qHash(url.toLocalFile(), seed);
}
