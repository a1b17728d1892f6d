#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "lang/Signal.h"

namespace lang {

// A fixed ring of `capacity` slots between one producer thread and one consumer thread (several
// producers must take turns). Push and pop allocate nothing and take no lock unless they must wait:
// a push into a full ring waits until the consumer empties the slot, a pop from an empty ring
// until the producer fills one. `stop()` releases both waits. Thread-safe in that shape.
template <class T>
class SPSCQueue {
public:
    struct node {
        T item{};
        std::atomic<uint8_t> state{EMPTY};
    };

    explicit SPSCQueue(size_t capacity) : m_nodes(capacity) {}
    SPSCQueue(const SPSCQueue&) = delete;
    SPSCQueue& operator=(const SPSCQueue&) = delete;

    // Moves `item` into the next slot, waiting while the ring is full. False, with the item left
    // in place, when the ring is stopped before or while it waits. Producer thread only.
    bool push(T& item) {
        node& slot = m_nodes[m_write.index];
        for (;;) {
            uint8_t state = slot.state.load();
            if (state == FULL) {
                if (slot.state.compare_exchange_strong(state, FULL_PRODUCER_WAITS)) {
                    m_spaceFree.wait();
                    if (m_stopped) return false;
                    m_spaceFree.reset();
                }
                continue; // the consumer has emptied the slot meanwhile
            }
            if (state == EMPTY) {
                slot.item = std::move(item);
                advance(m_write.index);
                if (slot.state.compare_exchange_strong(state, FULL)) return true;
                // The consumer began to wait for this slot.
                slot.state.store(FULL);
                m_dataReady.set();
                return true;
            }
            if (state == EMPTY_CONSUMER_WAITS) {
                slot.item = std::move(item);
                advance(m_write.index);
                slot.state.store(FULL);
                m_dataReady.set();
                return true;
            }
            return false; // FULL_PRODUCER_WAITS: a second producer, which the ring does not take
        }
    }
    bool push(T&& item) { return push(item); }

    // Moves the oldest item into `out`, waiting while the ring is empty. False when the ring is
    // stopped while empty. Consumer thread only.
    bool pop(T& out) {
        node& slot = m_nodes[m_read.index];
        for (;;) {
            uint8_t state = slot.state.load();
            if (state == EMPTY) {
                if (slot.state.compare_exchange_strong(state, EMPTY_CONSUMER_WAITS)) {
                    m_dataReady.wait();
                    if (m_stopped) return false;
                    m_dataReady.reset();
                }
                continue; // the producer has filled the slot meanwhile
            }
            if (state == FULL) {
                out = std::move(slot.item);
                slot.item = T{};
                advance(m_read.index);
                if (slot.state.compare_exchange_strong(state, EMPTY)) return true;
                // The producer began to wait for this slot.
                slot.state.store(EMPTY);
                m_spaceFree.set();
                return true;
            }
            if (state == FULL_PRODUCER_WAITS) {
                out = std::move(slot.item);
                slot.item = T{};
                advance(m_read.index);
                slot.state.store(EMPTY);
                m_spaceFree.set();
                return true;
            }
            return false; // EMPTY_CONSUMER_WAITS: a second consumer, which the ring does not take
        }
    }

    // Ends every present and later wait: a waiting push or pop returns false. Any thread.
    void stop() {
        m_stopped = true;
        m_dataReady.set();
        m_spaceFree.set();
    }
    bool isStopped() const { return m_stopped; }

private:
    // Slot states.
    static constexpr uint8_t EMPTY = 0;
    static constexpr uint8_t FULL = 1;
    static constexpr uint8_t FULL_PRODUCER_WAITS = 2;
    static constexpr uint8_t EMPTY_CONSUMER_WAITS = 3;
    // Each index sits alone in a block this large, so producer and consumer share no cache line.
    static constexpr size_t INDEX_BLOCK_BYTES = 128;

    struct alignas(INDEX_BLOCK_BYTES) Index {
        size_t index = 0;
        char padding[INDEX_BLOCK_BYTES - sizeof(size_t)];
    };

    void advance(size_t& index) { index = index + 1 == m_nodes.size() ? 0 : index + 1; }

    Index m_read;  // consumer only
    Index m_write; // producer only
    std::vector<node> m_nodes;
    Signal m_dataReady;
    Signal m_spaceFree;
    std::atomic<bool> m_stopped{false};
};

} // namespace lang
