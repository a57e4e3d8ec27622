#pragma once

// The two background pools of the process and the way a coroutine on the main thread awaits work
// run on them. Work handed to a pool is a free function of values: it must not touch objects that
// live on the main thread.
//
//   auto reading = ThreadPools::run(ThreadPools::userInitiated(), [url] {
//       return DirectoryReader::read(url, true);
//   });
//   const auto entries = co_await reading;
//
// Keep the future in a named variable: g++ 12 destroys the captures of a lambda written inside a
// co_await expression twice (a use-after-free). Services that only hand work to a pool return the
// QFuture itself, with no coroutine frame.

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <type_traits>
#include <utility>

namespace ThreadPools
{

// Work the user is waiting for: folder reads, copies, the palette's file index.
QThreadPool *userInitiated();
// Work nobody waits for: free space, git status, folder sizes, bookmark resolution.
QThreadPool *utility();

// Starts `function` on `pool`; the returned QFuture can be awaited with co_await.
template <typename Function>
auto run(QThreadPool *pool, Function &&function)
{
    return QtConcurrent::run(pool, std::forward<Function>(function));
}

// Calls `handler` with the result of `future` on `context`'s thread once the work is done, unless
// `context` has been destroyed by then or the work was cancelled. (QFuture::then with a context
// object can still post to an object that is being destroyed; a watcher owned by the context is
// disconnected from the future under the future's own lock.)
template <typename T, typename Handler>
void whenDone(QFuture<T> future, QObject *context, Handler &&handler)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, handler = std::forward<Handler>(handler)]() mutable {
                         watcher->deleteLater();
                         if (watcher->isCanceled())
                             return;
                         if constexpr (std::is_void_v<T>)
                             handler();
                         else
                             handler(watcher->result());
                     });
    watcher->setFuture(std::move(future));
}

} // namespace ThreadPools
