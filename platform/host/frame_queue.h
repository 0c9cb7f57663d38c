// Pictures handed from the retrace to a thread of their own, which records
// them: at the retrace only what changed is copied, and the slow work
// (scaling, compressing, writing) never delays the next frame. The thread
// is a batch thread: it never takes the processor from the program's
// thread when that wakes for a retrace, yet keeps a fair share of it on a
// busy machine (at a lower priority, other work starved it, the queue
// filled, and the recording held the run back).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/picture/picture.h"

namespace pc {

class FrameQueue {
public:
    // `record` is called on the worker thread, in order, once per picture
    // pushed, with the picture as it stood and what changed since the one
    // before. `depth` pictures may wait; a push beyond that waits for room.
    using Record = std::function<void(const Picture& picture, std::int64_t refresh)>;
    FrameQueue(int width, int height, Record record, std::size_t depth = 32);
    ~FrameQueue();
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    void Push(const Picture& picture, std::int64_t refresh);
    // Nanoseconds that pushes waited for room since the last call.
    std::int64_t TakeWaitedNs() { return std::exchange(waited_ns_, 0); }
    // Waits until every picture pushed is recorded, and stops the thread.
    void Drain();

    // Runs `work` on a thread at the worker's priority and waits for it;
    // the threads it starts (an encoder's) take that priority too.
    static void AtWorkerPriority(const std::function<void()>& work);

private:
    struct Slot {
        std::vector<std::uint8_t> pixels;  // only `changed` is valid
        Palette palette{};
        Rect changed;
        std::int64_t refresh = 0;
    };
    void Work();

    int width_, height_;
    Record record_;
    std::vector<Slot> slots_;
    std::vector<std::uint8_t> canvas_;  // the worker's copy of the picture
    std::mutex mutex_;
    std::condition_variable room_, work_;
    std::size_t head_ = 0, count_ = 0;
    bool stopping_ = false;
    std::int64_t waited_ns_ = 0;  // the pusher's own
    std::thread worker_;
};

}  // namespace pc
