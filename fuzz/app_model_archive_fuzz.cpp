#include "app/core/CHModel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The model archive is read back from the user-defaults file, which anything on the device may
// damage: any bytes give a model (a new one when unreadable), and what was read archives stably.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::base::Data bytes(data, data + size);
    auto model = CHModel::modelFromArchiveData(bytes);

    // The queries the screens make of a restored model.
    CHVideoHistoryManager& history = model->videoHistoryManager();
    (void)history.orderedVideoHistory();
    (void)history.lastTimeAnyVideoWasWatched();
    (void)history.watchedVideosHistory(model->contentManager());
    (void)history.uniqueVideosWatchedWithinThePastNumberOfDays(30, "c1", model->contentManager());
    for (const auto& channel : model->contentManager().channels.get()) {
        for (const auto& video : channel->videos) (void)history.isNewVideo(*video);
    }
    (void)model->sessionManager().sessionsWithinThePastNumberOfDays(7);

    host::base::Data first = model->archivedData();
    host::base::Data second = CHModel::modelFromArchiveData(first)->archivedData();
    if (first != second) std::abort();
    return 0;
}
