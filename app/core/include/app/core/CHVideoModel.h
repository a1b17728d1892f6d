#pragma once

#include "app/core/CHChannel.h"
#include "app/core/CHVideo.h"

#include <cstdint>
#include <memory>

// The operations of a video that reach the shared model. Main thread only.
namespace CHVideoModel {

// The catalogue channel of the video's first id that is neither "featured" nor "promoted"; none
// when there is no such id or the catalogue lacks it (only that first id is tried).
std::shared_ptr<CHChannel> channel(const CHVideo& video);
// How often the video was started, from the shared model's watch history; 0 without a record.
int32_t numberOfTimesWatched(const CHVideo& video);

} // namespace CHVideoModel
