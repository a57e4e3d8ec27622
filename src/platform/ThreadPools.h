#pragma once

// The two background pools of the process and the way a coroutine on the main thread awaits work
// run on them. Work handed to a pool is a free function of values: it must not touch objects that
// live on the main thread.
//
//   const auto entries = co_await ThreadPools::run(ThreadPools::userInitiated(), [url] {
//       return DirectoryReader::read(url, true);
//   });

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

template <typename Function>
auto run(QThreadPool *pool, Function function)
    -> QCoro::Task<std::invoke_result_t<Function>>
{
    co_return co_await QtConcurrent::run(pool, std::move(function));
}

} // namespace ThreadPools
