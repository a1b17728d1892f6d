#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "MurmurHash3.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/Exception.h"

namespace lang::detail {

// A table of interned names: slot 0 holds "<na>", the text of the empty name; each new name takes
// the next slot. Interning is serialised by m_mutex; the text of a handle below m_next is read
// without it, because a slot is written before m_next is raised past it and never changes after.
// Thread-safe.
class IdentifierTable {
public:
    // The seed of the name hash.
    static constexpr uint32_t NAME_HASH_SEED = 4;

    // A table of `capacity` slots (at most 65536, the reach of a 16-bit handle), allocated once.
    explicit IdentifierTable(uint32_t capacity) : m_capacity(capacity), m_texts(new std::string[capacity]) {
        m_texts[0] = "<na>";
        m_lookup.max_load_factor(1.0f);
    }

    // The handle of the non-empty `name`, taking the next slot for a new name. Throws
    // lang::Exception when every slot is taken, leaving the table as it was.
    uint16_t intern(const std::string& name) {
        host::base::MutexLock lock(m_mutex);
        auto found = m_lookup.find(name);
        if (found != m_lookup.end() && found->second != 0) return found->second;
        const uint32_t handle = m_next.load(std::memory_order_relaxed);
        if (handle >= m_capacity) {
            throw Exception(Format("Identifier table full, cannot intern '{0}'", name));
        }
        m_texts[handle] = name;
        m_lookup.emplace(std::string_view(m_texts[handle]), static_cast<uint16_t>(handle));
        m_next.store(handle + 1, std::memory_order_release);
        return static_cast<uint16_t>(handle);
    }

    // The text of `handle`, or "<identifier handle out of range>" when it was not given out.
    const std::string& text(unsigned handle) const {
        static const std::string outOfRange = "<identifier handle out of range>";
        if (handle >= m_next.load(std::memory_order_acquire)) return outOfRange;
        return m_texts[handle];
    }

private:
    struct NameHash {
        size_t operator()(std::string_view name) const {
            return murmurHash3(name.data(), name.size(), NAME_HASH_SEED);
        }
    };

    const uint32_t m_capacity;
    host::base::Mutex m_mutex;
    std::atomic<uint32_t> m_next{1};
    std::unique_ptr<std::string[]> m_texts; // slots at or above m_next guarded by m_mutex
    std::unordered_map<std::string_view, uint16_t, NameHash> m_lookup TESSEL_GUARDED_BY(m_mutex);
};

} // namespace lang::detail
