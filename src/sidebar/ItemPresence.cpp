/*
 * Looks at paths on the utility pool and merges the answers into a cache. check() queues a list
 * and calls startNext() unless a batch runs; startNext() takes the whole queue, lookAll() walks it
 * on the pool, and the finished handler updates the cache and starts the next batch. The cache,
 * queue and running flag are touched only by the object's own thread, so they need no lock.
 */
#include "ItemPresence.h"

#include "platform/FileSystem.h"
#include "platform/ThreadPools.h"

#include <QFutureWatcher>
#include <QSet>

#include <algorithm>
#include <utility>

#include <sys/stat.h>

namespace
{

using Answers = QList<std::pair<QString, ItemPresence::Facts>>;

Answers lookAll(const QList<QStringList> &lists)
{
    Answers answers;
    QSet<QString> looked;
    for (const QStringList &paths : lists) {
        for (const QString &path : paths) {
            if (path.isEmpty() || looked.contains(path))
                continue;
            looked.insert(path);
            answers.append({path, ItemPresence::look(path)});
        }
    }
    return answers;
}

} // namespace

ItemPresence::ItemPresence(QObject *parent)
    : QObject(parent)
{
}

ItemPresence::~ItemPresence() = default;

std::optional<ItemPresence::Facts> ItemPresence::facts(const QString &path) const
{
    const auto it = m_facts.constFind(path);
    if (it == m_facts.constEnd())
        return std::nullopt;
    return *it;
}

void ItemPresence::check(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // A tag section hands over the same list of thousands of files at every rebuild.
    const bool queued
        = std::any_of(m_pending.cbegin(), m_pending.cend(), [&paths](const QStringList &list) {
              // Comparing buffer address and length avoids walking the list. The queued copy
              // shares the buffer and keeps it alive, so the address cannot pass to another list
              // meanwhile.
              return list.constData() == paths.constData() && list.size() == paths.size();
          });
    if (!queued)
        m_pending.append(paths);
    if (!m_running)
        startNext();
}

ItemPresence::Facts ItemPresence::look(const QString &path)
{
    struct stat info;
    // Any failure of stat counts as absent, a folder that may not be searched included.
    if (::stat(FileSystem::encodePath(path).constData(), &info) != 0)
        return {};
    return {true, S_ISDIR(info.st_mode)};
}

void ItemPresence::startNext()
{
    if (m_pending.isEmpty()) {
        Q_EMIT idle();
        return;
    }
    const QList<QStringList> paths = std::exchange(m_pending, {});
    m_running = true;
    // The watcher is a child: when this object goes first, the answers are dropped with it.
    auto *watcher = new QFutureWatcher<Answers>(this);
    connect(watcher, &QFutureWatcher<Answers>::finished, this, [this, watcher] {
        const Answers answers = watcher->result();
        watcher->deleteLater();
        QSet<QString> changedPaths;
        for (const auto &[path, answer] : answers) {
            const auto it = m_facts.constFind(path);
            if (it != m_facts.constEnd() && *it == answer)
                continue;
            m_facts.insert(path, answer);
            changedPaths.insert(path);
        }
        // Cleared before the signal, so a receiver that calls check() starts a batch itself; the
        // test below then avoids running two at once.
        m_running = false;
        if (!changedPaths.isEmpty())
            Q_EMIT changed(changedPaths);
        // A receiver of `changed` may have started the next batch already.
        if (!m_running)
            startNext();
    });
    watcher->setFuture(
        ThreadPools::run(ThreadPools::utility(), [paths] { return lookAll(paths); }));
}
