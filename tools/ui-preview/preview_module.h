#pragma once

namespace kivo::preview {

// Which deliverable's resources the windows load.
void UseBoxResources(bool box);

}  // namespace kivo::preview
