#include "Paralelo.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Paralelo {

void forEachIndex(qsizetype count, qsizetype perWorker, const std::function<void(qsizetype)>& work)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const qsizetype workers =
        pool ? std::min<qsizetype>(count / std::max<qsizetype>(1, perWorker), pool->maxThreadCount()) : 0;
    if (workers < 2) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    // Held by the workers too: one that starts after the last index was taken only reads the
    // counter, possibly after the caller has returned.
    struct Shared {
        std::atomic<qsizetype> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        qsizetype done = 0;  // calls returned, counted under the mutex
    };
    const auto shared = std::make_shared<Shared>();
    // The caller's writes reach the workers through the counter and theirs come back through the
    // mutex, so the data does not rest on the pool's inner locks, which race checkers cannot see
    // in an uninstrumented Qt; only the task itself, holding this state, passes through them.
    shared->next.store(0, std::memory_order_release);
    const std::function<void(qsizetype)>* job = &work;
    const auto drain = [shared, job, count] {
        for (qsizetype i = shared->next.fetch_add(1, std::memory_order_acq_rel); i < count;
             i = shared->next.fetch_add(1, std::memory_order_acq_rel)) {
            (*job)(i);
            const std::lock_guard<std::mutex> lock(shared->mutex);
            if (++shared->done == count)
                shared->finished.notify_all();
        }
    };
    for (qsizetype k = 1; k < workers; ++k)
        if (!pool->tryStart(drain))
            break;
    drain();
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == count; });
}

}  // namespace Paralelo
