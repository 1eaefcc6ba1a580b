// Preview mode: sample states for the window, without disk or network.

#include "VarnholdLauncher/model/launcher_model.h"

namespace vh {

void LauncherModel::showPreview(const QString &state)
{
    Q_UNUSED(state);
}

} // namespace vh
