#include "platform/host/frame_queue.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>

namespace pc {

namespace {

// Linux gives each thread a policy of its own, and each new thread its
// creator's. A batch thread does not preempt others when it wakes.
void MakeThisThreadBatch() {
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

// Far inside a refresh (14.3 ms), and few wake-ups a second.
constexpr std::chrono::milliseconds kLookEvery{4};

}  // namespace

FrameQueue::FrameQueue(int width, int height, Record record, std::size_t depth)
    : width_(width),
      height_(height),
      record_(std::move(record)),
      slots_(depth),
      canvas_(static_cast<std::size_t>(width) * height, 0) {
    for (Slot& slot : slots_) slot.pixels.assign(canvas_.size(), 0);
    worker_ = std::thread([this] { Work(); });
}

FrameQueue::~FrameQueue() { Drain(); }

void FrameQueue::Push(const Picture& picture, std::int64_t refresh) {
    std::size_t tail = 0;
    {
        std::unique_lock lock(mutex_);
        if (count_ == slots_.size()) {
            // Full: the worker is behind, and this push waits for it anyway.
            const auto began = std::chrono::steady_clock::now();
            work_.notify_one();
            room_.wait(lock, [&] { return count_ < slots_.size(); });
            waited_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began)
                              .count();
        }
        tail = (head_ + count_) % slots_.size();
    }
    // The worker reads no slot past the ones counted, so this one is ours.
    Slot& slot = slots_[tail];
    slot.changed = picture.Changed();
    slot.palette = *picture.palette;
    slot.refresh = refresh;
    CopyRect(picture.pixels, slot.pixels.data(), width_, slot.changed);
    std::lock_guard lock(mutex_);
    ++count_;
    // No wake-up from here: waking a sleeping thread can hand it this
    // processor until the next scheduler tick, milliseconds, and the frame
    // would wait. The worker looks for work every few milliseconds instead.
}

void FrameQueue::Drain() {
    {
        std::lock_guard lock(mutex_);
        if (!worker_.joinable()) return;
        stopping_ = true;
    }
    work_.notify_one();
    worker_.join();
}

void FrameQueue::AtWorkerPriority(const std::function<void()>& work) {
    std::thread([&] {
        MakeThisThreadBatch();
        work();
    }).join();
}

void FrameQueue::Work() {
    MakeThisThreadBatch();
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock lock(mutex_);
            while (count_ == 0 && !stopping_) work_.wait_for(lock, kLookEvery);
            if (count_ == 0) return;
            slot = &slots_[head_];
        }
        CopyRect(slot->pixels.data(), canvas_.data(), width_, slot->changed);
        record_(Picture{width_, height_, canvas_.data(), &slot->palette, slot->changed}, slot->refresh);
        {
            std::lock_guard lock(mutex_);
            head_ = (head_ + 1) % slots_.size();
            --count_;
        }
        room_.notify_one();
    }
}

}  // namespace pc
