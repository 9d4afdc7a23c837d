#include "model/TimelineSnapshotCache.h"

namespace quillaro {

TimelineSnapshotCache& TimelineSnapshotCache::shared()
{
    static TimelineSnapshotCache instance;
    return instance;
}

void TimelineSnapshotCache::prepareSnapshot(TimelineModel& model)
{
    ++preparedCount_;
    if (renderer_)
        renderer_(model);
}

} // namespace quillaro
