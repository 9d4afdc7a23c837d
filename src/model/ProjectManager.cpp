#include "model/ProjectManager.h"

#include "model/TimelineModel.h"

namespace quillaro {

ProjectManager& ProjectManager::shared()
{
    static ProjectManager instance;
    return instance;
}

} // namespace quillaro
