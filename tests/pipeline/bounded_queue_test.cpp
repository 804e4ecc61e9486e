/*
 * Tests how BoundedQueue hands items between threads: push waits while the queue is full, pop
 * returns an empty optional once the queue is closed and drained, and discard wakes a blocked
 * producer with false.
 */
#include "pipeline/bounded_queue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace veilcast {
namespace {

TEST(BoundedQueue, HandsItemsOverInOrderAndDrainsAfterClosing) {
    // A capacity of 2 against 100 items forces the producer to wait on the consumer many times;
    // order must be kept, and a push after close must return false.
    BoundedQueue<int> queue(2);
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(queue.push(i));
        }
        queue.close();
    });
    std::vector<int> received;
    while (auto item = queue.pop()) {
        received.push_back(*item);
    }
    producer.join();
    ASSERT_EQ(received.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(received[static_cast<std::size_t>(i)], i);
    }
    EXPECT_FALSE(queue.push(100));
}

TEST(BoundedQueue, DiscardReleasesAProducerWaitingOnAFullQueue) {
    BoundedQueue<int> queue(1);
    ASSERT_TRUE(queue.push(1));
    bool second_push = true;
    std::thread producer([&] { second_push = queue.push(2); });
    queue.discard();
    producer.join();
    EXPECT_FALSE(second_push);
    EXPECT_FALSE(queue.pop().has_value());
}

} // namespace
} // namespace veilcast
