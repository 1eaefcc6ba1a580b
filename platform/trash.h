#pragma once

// Moving items to the user's Trash, from where they can be put back.

#include <QCoroTask>
#include <QStringList>

#include <optional>

namespace vh::platform {

// Moves each file or folder of `paths` to the Trash (the freedesktop Trash of
// the volume that holds it), one after the other in the given order, on a
// worker thread. Stops at the first item that cannot be moved: the items
// before it are in the Trash, it and the ones after stay where they are.
// Completes with nullopt when every item moved (an empty list moves nothing
// and succeeds), otherwise with why that item did not move, as a sentence
// fragment naming it. Never throws.
QCoro::Task<std::optional<QString>> moveToTrash(QStringList paths);

} // namespace vh::platform
