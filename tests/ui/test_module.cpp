// The windows under test read the Evernote deliverable's strings and bitmaps,
// handed to the kit as a plug-in hands over its own.
#include "evernote_resources.h"
#include "kit_resources.h"
#include "resource_table.h"

namespace {

const bool kResourcesHandedOver = (kivo::ui::UseResources(kivo::res::kEvernoteResources), true);

}  // namespace
