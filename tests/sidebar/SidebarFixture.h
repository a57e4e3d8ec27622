#pragma once

// What the sidebar tests share: a private folder per test with its own defaults suite (a fresh
// file inside the test's home), its own tag store file, and real files and folders to place.
// Stores are made on demand and waited for where they answer in the background.

#include "TestEnvironment.h"

#include "platform/DefaultsStore.h"
#include "sidebar/ItemPresence.h"
#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarText.h"
#include "tags/TagStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace SidebarFixture
{

// A fixed UUID per letter: uuid('A') is ABCDEF00-0000-0000-0000-000000000041 (the letter's code).
inline QUuid uuid(char letter)
{
    return QUuid::fromString(
        QStringLiteral("ABCDEF00-0000-0000-0000-%1").arg(int(letter), 12, 16, QChar(u'0')));
}

// `text` with every "{X}" replaced by the UUID text of uuid('X'), and every "{x}" by the same
// text in lower case.
inline QString expand(QString text)
{
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString upper = SidebarText::uuidText(uuid(letter));
        text.replace(QStringLiteral("{%1}").arg(QChar(letter)), upper);
        text.replace(QStringLiteral("{%1}").arg(QChar(letter).toLower()), upper.toLower());
    }
    return text;
}

inline QStringList expand(const QStringList &texts)
{
    QStringList result;
    for (const QString &text : texts)
        result.append(expand(text));
    return result;
}

inline QStringList ids(const QList<SidebarItem> &items)
{
    QStringList result;
    for (const SidebarItem &item : items)
        result.append(item.id());
    return result;
}

inline QStringList names(const QList<SidebarItem> &items)
{
    QStringList result;
    for (const SidebarItem &item : items)
        result.append(item.name);
    return result;
}

inline QStringList ids(const QList<SidebarSection> &sections)
{
    QStringList result;
    for (const SidebarSection &section : sections)
        result.append(section.id());
    return result;
}

class Folder
{
public:
    Folder()
        : m_dir(TestEnvironment::root() + QStringLiteral("/sidebar-XXXXXX"))
        , m_suite(QStringLiteral("sidebar-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QDir().mkpath(path(QStringLiteral("files")));
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString tagsPath() const { return path(QStringLiteral("tags.json")); }
    // A folder (made) or a file (made) below files/.
    QString folder(const QString &name) const
    {
        const QString made = path(QStringLiteral("files/") + name);
        QDir().mkpath(made);
        return made;
    }
    QString file(const QString &name) const
    {
        const QString made = path(QStringLiteral("files/") + name);
        QDir().mkpath(made.left(made.lastIndexOf(u'/')));
        QFile file(made);
        file.open(QIODevice::WriteOnly);
        return made;
    }

    DefaultsStore *defaults() const { return DefaultsStore::suite(m_suite); }

    TagStore *tags()
    {
        if (!m_tags)
            m_tags = std::make_unique<TagStore>(tagsPath());
        return m_tags.get();
    }
    // Forgets the tag store object; the next tags() reads the file again.
    void reopenTags() { m_tags.reset(); }

    std::unique_ptr<SidebarStore> makeStore(bool createsDefaultSection = false)
    {
        return std::make_unique<SidebarStore>(defaults(), tags(), createsDefaultSection);
    }

private:
    QTemporaryDir m_dir;
    QString m_suite;
    std::unique_ptr<TagStore> m_tags;
};

// Waits until the store's background looks at files are done.
#define WAIT_FOR_PRESENCE(store) QTRY_VERIFY(!(store)->presence()->isChecking())

} // namespace SidebarFixture
