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

EntryURL::EntryURL(const QUrl &url)
{
    if (url.isLocalFile() && url.host().isEmpty() && !url.hasQuery() && !url.hasFragment()) {
        const QString path = url.path();
        if (isPlainAbsolute(path)) {
            const qsizetype slash = path.lastIndexOf(u'/');
            m_folder = path.left(slash + 1);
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
        m_folder = folder;
        m_name = name;
    } else {
        m_other = QUrl::fromLocalFile(folder + name);
    }
}

QUrl EntryURL::toUrl() const
{
    return m_folder.isEmpty() ? m_other : QUrl::fromLocalFile(m_folder + m_name);
}

QString EntryURL::toLocalFile() const
{
    return m_folder.isEmpty() ? m_other.toLocalFile() : m_folder + m_name;
}

QString EntryURL::path() const
{
    return m_folder.isEmpty() ? m_other.path() : m_folder + m_name;
}

QString EntryURL::fileName() const
{
    return m_folder.isEmpty() ? m_other.fileName() : m_name;
}

size_t qHash(const EntryURL &url, size_t seed)
{
    return qHash(url.toLocalFile(), seed);
}
