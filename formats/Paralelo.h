#pragma once
// Independent calls spread over Qt's global thread pool.
//
// forEachIndex(count, perWorker, work) calls work(i) once for every i in
// [0, count), on the calling thread and on as many of the pool's threads as
// are free at once (one per perWorker calls, so that a worker's wake-up is
// paid for), and returns once every call has returned. Each i is taken by one
// thread alone, so calls that write only their own slot need no lock, and a
// caller that gathers the slots in order gets the same result whatever the
// pool's size. What the caller wrote before the loop is visible to every
// call, and what the calls wrote is visible to the caller after it.
//
// The calling thread takes its share and no worker is queued behind other
// work, so the loop ends however busy the pool is, also when the caller is
// itself one of the pool's threads.
#include <QtGlobal>

#include <functional>

namespace Paralelo {

void forEachIndex(qsizetype count, qsizetype perWorker, const std::function<void(qsizetype)>& work);

}  // namespace Paralelo
