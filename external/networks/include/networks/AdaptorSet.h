#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kcs::ads {

// The live adaptors of one network that share its process-wide delegate, held weakly. A report
// goes out over a snapshot taken when it starts: a member destroyed by an earlier call of the same
// report is skipped, and so is one that left the set meanwhile, because a report can make a
// listener drop its view (and with it the adaptor). Members leave in their destructors, where
// their weak references no longer lock, so membership is by address. Main thread only.
template <class T>
class AdaptorSet {
public:
    // Adds `member` once.
    void add(const std::shared_ptr<T>& member) {
        if (member && !contains(member.get())) m_members.emplace_back(member.get(), member);
    }
    void remove(const T* member) {
        std::erase_if(m_members, [member](const Entry& entry) { return entry.first == member; });
    }
    bool contains(const T* member) const {
        return std::any_of(m_members.begin(), m_members.end(),
                           [member](const Entry& entry) { return entry.first == member; });
    }
    bool empty() const { return m_members.empty(); }
    void clear() { m_members.clear(); }

    // Calls `report(member)` for every member of the set as it is now that is still alive and
    // still a member when its turn comes; each is kept alive during its call.
    template <class F>
    void forEach(F&& report) const {
        const std::vector<Entry> snapshot = m_members;
        for (const Entry& entry : snapshot) {
            const std::shared_ptr<T> member = entry.second.lock();
            if (!member || !contains(entry.first)) continue;
            report(*member);
        }
    }

private:
    using Entry = std::pair<const T*, std::weak_ptr<T>>;
    std::vector<Entry> m_members;
};

} // namespace kcs::ads
