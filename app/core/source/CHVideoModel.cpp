/*
 * Finds a video's channel and its start count through the shared CHModel's content and history
 * managers.
 */
#include "app/core/CHVideoModel.h"

#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHVideoHistoryManager.h"

namespace CHVideoModel {

std::shared_ptr<CHChannel> channel(const CHVideo& video) {
    for (const auto& id : video.channelIds) {
        // "featured" and "promoted" are skipped, and the first other id decides, even when no
        // channel exists for it.
        if (id == "featured" || id == "promoted") continue;
        return CHModel::sharedInstance().contentManager().channelForChannelIdentifier(id);
    }
    return nullptr;
}

int32_t numberOfTimesWatched(const CHVideo& video) {
    auto record = CHModel::sharedInstance().videoHistoryManager().userHistoryForVideoId(video.identifier);
    // Counts starts, not completions, and gives 0 when there is no record.
    return record ? record->numberOfTimesStartedWatching : 0;
}

} // namespace CHVideoModel
