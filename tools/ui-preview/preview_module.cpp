// The preview stands in for a plug-in: its strings and bitmaps are those of
// the deliverable chosen on the command line (Evernote's until then).
#include "box_resources.h"
#include "evernote_resources.h"
#include "preview_module.h"

#include "kit_resources.h"
#include "resource_table.h"

namespace kivo::preview {
namespace {

const bool kEvernoteFirst = (kivo::ui::UseResources(kivo::res::kEvernoteResources), true);

}  // namespace

void UseBoxResources(bool box) {
    kivo::ui::UseResources(box ? kivo::res::kBoxResources : kivo::res::kEvernoteResources);
}

}  // namespace kivo::preview
